#include "rom/nes_colours.h"

// NES colour values 0x00..0x3F as red, green and blue: value 0xHL is row L,
// column H of the hardware's usual four-row chart. Low digits D, E and F are
// black in every row.
constexpr int nes_colour_reds[] = {
    139,   0,   0,  90, 106, 123, 139, 123, 106,  90,   0,   0,   0,   0,   0,   0,
    205,  67,  67, 133, 152, 171, 205, 171, 152, 133,  67,  67,  67,   0,   0,   0,
    238,  90,  90, 154, 182, 210, 238, 210, 182, 154,  90,  90,  90,   0,   0,   0,
    255, 135, 135, 165, 195, 225, 255, 225, 195, 165, 135, 135, 135,   0,   0,   0,
};
constexpr int nes_colour_greens[] = {
    139,  90,   0,   0,   0,   0,   0,  90, 106, 123, 139, 123, 106,   0,   0,   0,
    205, 133,  67,  67,  67,  67,  67, 133, 152, 171, 205, 171, 152,   0,   0,   0,
    238, 154,  90,  90,  90,  90,  90, 154, 182, 210, 238, 210, 182,   0,   0,   0,
    255, 165, 135, 135, 135, 135, 135, 165, 195, 225, 255, 225, 195,   0,   0,   0,
};
constexpr int nes_colour_blues[] = {
    139, 123, 139, 123, 106,  90,   0,   0,   0,   0,   0,  90, 106,   0,   0,   0,
    205, 171, 205, 171, 152, 133,  67,  67,  67,  67,  67, 133, 152,   0,   0,   0,
    238, 210, 238, 210, 182, 154,  90,  90,  90,  90,  90, 154, 182,   0,   0,   0,
    255, 225, 255, 225, 195, 165, 135, 135, 135, 135, 135, 165, 195,   0,   0,   0,
};
static_assert(sizeof nes_colour_reds / sizeof(int) == NES_COLOUR_COUNT);
static_assert(sizeof nes_colour_greens / sizeof(int) == NES_COLOUR_COUNT);
static_assert(sizeof nes_colour_blues / sizeof(int) == NES_COLOUR_COUNT);
