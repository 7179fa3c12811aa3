// The tables of the current level's 8 KiB bank. Each accessor is a read-write
// reference to one byte of the image at 0x10 + editor.data_offset + bank
// offset; none checks its arguments, callers keep indices in range.
//
// Bank offsets:
//   0x0A00  screen_order       64   layout number per map position
//   0x0A40  screen_direction   16   one byte per command
//   0x0A60  screen_chr_data    16   interleaved pairs: CHR byte at +2n,
//   0x0A61  screen_palette     16     palette byte at +2n+1
//   0x0A82  palette_sets       80   4 sets of 20 NES colours
//   0x0B00  sprite_screens    256   the sprite list, four parallel tables
//   0x0C00  sprite_xs         256
//   0x0D00  sprite_ys         256
//   0x0E00  sprite_types      256
//   0x0F00  screen_layouts   2048   32 layouts of 8x8 structure numbers, row-major;
//                                   higher layout numbers run on over the next tables
//   0x1700  structure_table  1024   entry by entry: 4 block numbers per structure
//   0x1B00  block_table      1024   plane by plane: quadrant q of block b at 0x100q + b
//   0x1F00  block_attr        256   low 2 bits subpalette, the rest shown only
// Quadrants: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
#pragma once

#include <cstdint>

constexpr int BANK_SIZE = 0x2000;   // a level's bank; data_offset is a multiple of it
constexpr int SCREEN_ORDER = 0x0A00;
constexpr int SCREEN_DIRECTION = 0x0A40;
constexpr int SCREEN_CHR_DATA = 0x0A60;
constexpr int SCREEN_PALETTE = 0x0A61;
constexpr int PALETTE_SETS = 0x0A82;
constexpr int SPRITE_SCREENS = 0x0B00;
constexpr int SPRITE_XS = 0x0C00;
constexpr int SPRITE_YS = 0x0D00;
constexpr int SPRITE_TYPES = 0x0E00;
constexpr int SCREEN_LAYOUTS = 0x0F00;
constexpr int STRUCTURE_TABLE = 0x1700;
constexpr int BLOCK_TABLE = 0x1B00;
constexpr int BLOCK_ATTR = 0x1F00;
constexpr int BANK_REACH = SCREEN_LAYOUTS + 255 * 64 + 63;  // last bank offset any accessor reaches

uint8_t &bank_byte(int t);                      // t 0..BANK_REACH
uint8_t &screen_order(int p);                   // p 0..63
uint8_t &screen_direction(int n);               // n 0..15
uint8_t &screen_chr_data(int n);                // n 0..15
uint8_t &screen_palette(int n);                 // n 0..15
uint8_t &palette_sets(int i);                   // i = 20*set + k, 0..79
uint8_t &sprite_screens(int k);                 // k 0..255
uint8_t &sprite_xs(int k);
uint8_t &sprite_ys(int k);
uint8_t &sprite_types(int k);
uint8_t &screen_layouts(int n, int r, int j);   // layout 0..255, row and column 0..7
uint8_t &structure_table(int s, int q);         // structure 0..255, quadrant 0..3
uint8_t &block_table(int b, int q);             // block 0..255, quadrant 0..3
uint8_t &block_attr(int b);                     // block 0..255

bool is_end_marker(int k);
// All four bytes of sprite entry k are 0xFF.
