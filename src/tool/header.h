// quorvik-tool header: the 16-byte iNES header this game's images carry, put
// in front of a dump that lacks it or over a damaged one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rom/rom_image.h"

// NES<1A>, 16 PRG banks of 16 KiB, 16 CHR banks of 8 KiB, byte 6 0x40:
// mapper 4 in its high nibble, no trainer, no battery, horizontal mirroring
// (the mapper switches it); bytes 7..15 zero.
constexpr uint8_t GAME_HEADER[PRG_START] = {'N', 'E', 'S', 0x1A, 16, 16, 0x40, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
static_assert(sizeof GAME_HEADER == 16);
constexpr int GAME_MAPPER = 4;
constexpr size_t HEADERLESS_SIZE = ROM_IMAGE_SIZE - sizeof GAME_HEADER;

std::string give_header(const std::vector<uint8_t> &file, std::vector<uint8_t> &image);
// image = file with GAME_HEADER in front (a 393,216-byte dump) or in place of
// its first 16 bytes (a 393,232-byte image whose header differs). Otherwise
// image is left alone and the answer says why nothing was done.

bool is_headerless_image(const std::vector<uint8_t> &file);
// The size of a dump without its header, and no NES<1A> at its start.
