#include "rom/ines.h"

#include <cstring>

constexpr uint8_t FLAG_VERTICAL = 0x01;      // header byte 6
constexpr uint8_t FLAG_BATTERY = 0x02;
constexpr uint8_t FLAG_TRAINER = 0x04;
constexpr uint8_t FLAG_FOUR_SCREEN = 0x08;

bool has_ines_magic(const uint8_t *bytes, size_t size)
{
    return size >= sizeof INES_MAGIC && memcmp(bytes, INES_MAGIC, sizeof INES_MAGIC) == 0;
}

bool has_ines_header(const uint8_t *bytes, size_t size)
{
    return size >= (size_t)INES_HEADER_SIZE && has_ines_magic(bytes, size);
}

// NES 2.0 ROM size: with its high nibble 0xF the low byte is an exponent and
// multiplier (2^E * (2M + 1) bytes), else high nibble and low byte count units.
// 64-bit throughout: E reaches 63, and a long is 32 bits on some systems.
static int64_t nes2_rom_size(uint8_t low, int high_nibble, int64_t unit)
{
    if (high_nibble == 0xF) {
        int exponent = low >> 2;
        int64_t multiplier = (low & 3) * 2 + 1;
        return exponent > NES2_LARGEST_EXPONENT ? INES_SIZE_TOO_LARGE : (int64_t{1} << exponent) * multiplier;
    }
    return ((int64_t)high_nibble << 8 | low) * unit;
}

InesHeader decode_ines_header(const uint8_t *h)
{
    InesHeader header{};
    bool zero_tail = !h[12] && !h[13] && !h[14] && !h[15];
    header.kind = (h[7] & 0x0C) == 0x08 ? INES_NES2 : (h[7] & 0x0C) == 0 && zero_tail ? INES_PLAIN : INES_ARCHAIC;
    header.prg_bytes = h[4] * INES_PRG_UNIT;
    header.chr_bytes = h[5] * INES_CHR_UNIT;
    header.mapper = h[6] >> 4;
    header.submapper = -1;
    if (header.kind != INES_ARCHAIC)
        header.mapper |= h[7] & 0xF0;
    if (header.kind == INES_NES2) {
        header.mapper |= (h[8] & 0x0F) << 8;
        header.submapper = h[8] >> 4;
        header.prg_bytes = nes2_rom_size(h[4], h[9] & 0x0F, INES_PRG_UNIT);
        header.chr_bytes = nes2_rom_size(h[5], h[9] >> 4, INES_CHR_UNIT);
    }
    header.mirroring = h[6] & FLAG_FOUR_SCREEN ? "four-screen" : h[6] & FLAG_VERTICAL ? "vertical" : "horizontal";
    header.battery = h[6] & FLAG_BATTERY;
    header.trainer = h[6] & FLAG_TRAINER;
    return header;
}
