// The 16-byte iNES header at the front of an NES image: its magic, its
// fields as the public iNES and NES 2.0 documents read them, and the header
// this game's images carry.
//
// Header bytes:
//   0..3   "NES" 0x1A
//   4      PRG ROM size in 16 KiB units (NES 2.0: low byte, see 9)
//   5      CHR ROM size in 8 KiB units (NES 2.0: low byte, see 9)
//   6      bit 0 vertical mirroring, 1 battery, 2 a 512-byte trainer before
//          the PRG data, 3 four-screen; bits 4-7 mapper low nibble
//   7      bits 2-3 equal to 2 mark NES 2.0; bits 4-7 mapper high nibble
//   8      NES 2.0: bits 0-3 mapper bits 8-11, bits 4-7 submapper
//   9      NES 2.0: bits 0-3 PRG size high nibble, bits 4-7 CHR's
//   10..15 iNES: zero; an old header holds junk there ("DiskDude!")
#pragma once

#include <cstddef>
#include <cstdint>

#include "rom/rom_image.h"

constexpr int INES_HEADER_SIZE = PRG_START;
constexpr uint8_t INES_MAGIC[4] = {'N', 'E', 'S', 0x1A};
static_assert(sizeof INES_MAGIC == 4);
constexpr long INES_PRG_UNIT = 16 * 1024;   // header byte 4 counts these
constexpr long INES_CHR_UNIT = 8 * 1024;    // header byte 5 counts these
constexpr long INES_TRAINER_SIZE = 512;

// Which document the header follows: byte 7's bits 2-3 equal to 2 mark
// NES 2.0; 0 with zero bytes 12-15 is iNES; anything else is an old header
// whose bytes 7-15 hold junk, of which only byte 6 counts.
enum InesKind { INES_PLAIN, INES_NES2, INES_ARCHAIC };
constexpr const char *INES_KIND_NAMES[] = {"iNES", "NES 2.0", "archaic iNES (bytes 7-15 ignored)"};
static_assert(sizeof INES_KIND_NAMES / sizeof INES_KIND_NAMES[0] == INES_ARCHAIC + 1);

// A NES 2.0 size of 2^E * (2M + 1) bytes with E above this, 2 TiB or more,
// is not worked out but reported as too large.
constexpr int NES2_LARGEST_EXPONENT = 40;
constexpr int64_t INES_SIZE_TOO_LARGE = -1;

struct InesHeader {
    InesKind kind;
    int64_t prg_bytes, chr_bytes;   // INES_SIZE_TOO_LARGE for a NES 2.0 size too large to hold
    int mapper;
    int submapper;                  // NES 2.0 only, else -1
    const char *mirroring;          // "horizontal", "vertical" or "four-screen"
    bool battery, trainer;
};

// The image the editor works on: 256 KiB PRG, 128 KiB CHR after the header.
constexpr long GAME_PRG_BYTES = CHR_WINDOW_LOWEST - PRG_START;
constexpr long GAME_CHR_BYTES = ROM_IMAGE_SIZE - CHR_WINDOW_LOWEST;
// NES<1A>, 16 PRG banks of 16 KiB, 16 CHR banks of 8 KiB, byte 6 0x40:
// mapper 4 in its high nibble, no trainer, no battery, horizontal mirroring
// (the mapper switches it); bytes 7..15 zero.
constexpr uint8_t GAME_HEADER[INES_HEADER_SIZE] = {'N', 'E', 'S', 0x1A, 16, 16, 0x40, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
static_assert(sizeof GAME_HEADER == 16);
static_assert(GAME_HEADER[4] * INES_PRG_UNIT == GAME_PRG_BYTES && GAME_HEADER[5] * INES_CHR_UNIT == GAME_CHR_BYTES);
constexpr int GAME_MAPPER = 4;
constexpr size_t HEADERLESS_SIZE = ROM_IMAGE_SIZE - sizeof GAME_HEADER;

bool has_ines_magic(const uint8_t *bytes, size_t size);
// The bytes begin with NES<1A>.
bool has_ines_header(const uint8_t *bytes, size_t size);
// NES<1A> and all 16 bytes of the header are there.
InesHeader decode_ines_header(const uint8_t *header);
// The 16 bytes at header decoded, whatever they hold.
