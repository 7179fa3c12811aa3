// quorvik-tool header: the 16-byte iNES header this game's images carry, put
// in front of a dump that lacks it or over a damaged one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rom/ines.h"

std::string give_header(const std::vector<uint8_t> &file, std::vector<uint8_t> &image);
// image = file with GAME_HEADER in front (a 393,216-byte dump) or in place of
// its first 16 bytes (a 393,232-byte image whose header differs). Otherwise
// image is left alone and the answer says why nothing was done.

bool is_headerless_image(const std::vector<uint8_t> &file);
// The size of a dump without its header, and no NES<1A> at its start.
