// NES 2.0 ROM sizes from header bytes 4, 5 and 9: the exponent-multiplier
// form reaches far past 32 bits, and its largest exponents past 64.
#include <gtest/gtest.h>

#include <cstdint>

#include "rom/ines.h"

namespace {

struct SizeCase {
    const char *what;
    uint8_t low;       // bytes 4 and 5 alike
    uint8_t nibble;    // the high nibble of both sizes in byte 9
    int64_t prg, chr;
};

const SizeCase SIZE_CASES[] = {
    {"E=0 M=0: one byte", 0x00, 0xF, 1, 1},
    {"E=10 M=1", (10 << 2) | 1, 0xF, 3072, 3072},
    {"E=29 M=3: past 31 bits", (29 << 2) | 3, 0xF, INT64_C(3758096384), INT64_C(3758096384)},
    {"E=32 M=0: past 32 bits", 32 << 2, 0xF, INT64_C(4294967296), INT64_C(4294967296)},
    {"E=40 M=3: the largest worked out", (40 << 2) | 3, 0xF, INT64_C(7696581394432), INT64_C(7696581394432)},
    {"E=41 M=0: too large", 41 << 2, 0xF, INES_SIZE_TOO_LARGE, INES_SIZE_TOO_LARGE},
    {"E=63 M=3: too large", 0xFF, 0xF, INES_SIZE_TOO_LARGE, INES_SIZE_TOO_LARGE},
    {"units, high nibble 0xE", 0xFF, 0xE, INT64_C(0xEFF) * 16384, INT64_C(0xEFF) * 8192},
    {"units, high nibble 0", 16, 0x0, 16 * 16384, 16 * 8192},
};

TEST(InesHeader, Nes2SizesAreWorkedOutIn64Bits)
{
    for (const SizeCase &c : SIZE_CASES) {
        const uint8_t bytes[16] = {'N', 'E', 'S', 0x1A, c.low, c.low, 0, 0x08, 0, (uint8_t)(c.nibble << 4 | c.nibble)};
        const InesHeader header = decode_ines_header(bytes);
        EXPECT_EQ(header.kind, INES_NES2) << c.what;
        EXPECT_EQ(header.prg_bytes, c.prg) << c.what;
        EXPECT_EQ(header.chr_bytes, c.chr) << c.what;
    }
}

}  // namespace
