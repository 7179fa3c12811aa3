// The colours of the NES's 64 colour values as 8-bit red, green and blue:
// the constant table the editor's palettes are drawn from, and the colours
// quorvik-tool's pictures carry.
#pragma once

constexpr int NES_COLOUR_COUNT = 64;
extern const int nes_colour_reds[NES_COLOUR_COUNT];
extern const int nes_colour_greens[NES_COLOUR_COUNT];
extern const int nes_colour_blues[NES_COLOUR_COUNT];
