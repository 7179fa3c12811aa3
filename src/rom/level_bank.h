// The tables of a level's 8 KiB bank. A LevelBank names the bank: the image
// it lies in and its data_offset; each accessor is a read-write reference
// to one byte of that image at 0x10 + data_offset + bank offset. None checks
// its arguments; callers keep indices in range.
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
//
// The editor's names without a bank (screen_order(p), ...) work on the
// current level's bank: the image rom at editor.data_offset (defined by the
// editor, shell/current_bank.cpp).
#pragma once

#include <cstdint>

#include "rom/rom_image.h"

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
// The tables' shapes: 64 map positions in screen_order, 32 layouts of 64
// cells inside screen_layouts, 4 palette sets of 20 bytes (the first 16
// drawn as 4 subpalettes).
constexpr int MAP_POSITION_COUNT = 64;
constexpr int BANK_LAYOUTS = 32;
constexpr int PALETTE_SET_COUNT = 4;
constexpr int PALETTE_SET_SIZE = 20;
constexpr int PALETTE_DRAWN_BYTES = 16;
constexpr int SPRITE_SLOTS = 256;   // slots of the sprite list: one byte each in the four sprite tables
static_assert(SPRITE_XS - SPRITE_SCREENS == SPRITE_SLOTS && SCREEN_LAYOUTS - SPRITE_TYPES == SPRITE_SLOTS);

struct LevelBank {
    uint8_t *image;        // the whole image, ROM_IMAGE_SIZE bytes, index = file offset
    int32_t data_offset;   // PRG offset of the bank, as in level_table
};

LevelBank level_bank(uint8_t *image, int level);
// The bank of level 0..18 of image, from its row of level_table.

// The same places, offsets computed inline: the render loops call them
// thousands of times per rebuild.
inline uint8_t &bank_byte(LevelBank bank, int t) { return bank.image[PRG_START + bank.data_offset + t]; }
inline uint8_t &screen_order(LevelBank bank, int p) { return bank_byte(bank, SCREEN_ORDER + p); }
inline uint8_t &screen_direction(LevelBank bank, int n) { return bank_byte(bank, SCREEN_DIRECTION + n); }
inline uint8_t &screen_chr_data(LevelBank bank, int n) { return bank_byte(bank, SCREEN_CHR_DATA + 2 * n); }
inline uint8_t &screen_palette(LevelBank bank, int n) { return bank_byte(bank, SCREEN_PALETTE + 2 * n); }
inline uint8_t &palette_sets(LevelBank bank, int i) { return bank_byte(bank, PALETTE_SETS + i); }
inline uint8_t &sprite_screens(LevelBank bank, int k) { return bank_byte(bank, SPRITE_SCREENS + k); }
inline uint8_t &sprite_xs(LevelBank bank, int k) { return bank_byte(bank, SPRITE_XS + k); }
inline uint8_t &sprite_ys(LevelBank bank, int k) { return bank_byte(bank, SPRITE_YS + k); }
inline uint8_t &sprite_types(LevelBank bank, int k) { return bank_byte(bank, SPRITE_TYPES + k); }
inline uint8_t &screen_layouts(LevelBank bank, int n, int r, int j)
{
    return bank_byte(bank, SCREEN_LAYOUTS + 64 * n + 8 * r + j);
}
inline uint8_t &structure_table(LevelBank bank, int s, int q) { return bank_byte(bank, STRUCTURE_TABLE + 4 * s + q); }
inline uint8_t &block_table(LevelBank bank, int b, int q) { return bank_byte(bank, BLOCK_TABLE + 0x100 * q + b); }
inline uint8_t &block_attr(LevelBank bank, int b) { return bank_byte(bank, BLOCK_ATTR + b); }

bool is_end_marker(LevelBank bank, int k);
// All four bytes of sprite entry k are 0xFF.

// Sprite entry k as one record: its byte of each of the four tables.
struct SpriteEntry {
    uint8_t screen, x, y, type;
};
constexpr SpriteEntry SPRITE_END_MARKER = {0xFF, 0xFF, 0xFF, 0xFF};

SpriteEntry sprite_entry(LevelBank bank, int k);                     // k 0..255
void put_sprite_entry(LevelBank bank, int k, SpriteEntry entry);     // k 0..255
bool same_sprite_entry(SpriteEntry a, SpriteEntry b);                // all four bytes equal
bool is_end_marker(SpriteEntry entry);                               // all four bytes are 0xFF

// The current level's bank.
LevelBank current_bank();                       // rom at editor.data_offset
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
