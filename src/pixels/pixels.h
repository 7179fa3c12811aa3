// A level's pictures as colour indices in plain memory, drawn by table
// lookup as the NES draws them, without any graphics library: the editor's
// caches turn the indices into device colours, quorvik-tool's pictures into
// RGB. Every buffer is the caller's, `stride` bytes from one row to the next;
// nothing here allocates.
//
// Colour index of a pixel:
//   0..15   subpalette * 4 + the tile's pixel value 0..3 (rom/chr_tiles.h):
//           entry i of display_colours, byte i of the palette set shown
//   16..19  the labels: the opaque cell behind a glyph, white, green, red
//
// Composition: a block is 2x2 tiles in the subpalette of its block_attr, a
// structure 2x2 blocks, a screen 8x8 structures of its layout; quadrant q
// of a square lies at (quadrant_x, quadrant_y). A sprite's label is its type
// in lower-case hex ("%x") at (X - 8, Y) of its screen, in opaque 8x8 cells
// of the glyphs of the 8x8 font the editor prints with.
#pragma once

#include <cstdint>

#include "rom/level_bank.h"

constexpr int TILE_SIDE = 8;
constexpr int BLOCK_SIDE = 16;
constexpr int STRUCTURE_SIDE = 32;
constexpr int SCREEN_SIDE = 256;
constexpr int SCREEN_STRUCTURES = 8;   // a screen's rows and columns of structures
constexpr int GLYPH_SIDE = 8;

enum LabelIndex : uint8_t { LABEL_CELL = 16, LABEL_WHITE, LABEL_GREEN, LABEL_RED };
constexpr int PIXEL_INDICES = 20;
constexpr uint8_t LABEL_RGB[PIXEL_INDICES - LABEL_CELL][3] = {{0, 0, 0}, {255, 255, 255}, {0, 255, 0}, {255, 0, 0}};

constexpr int quadrant_x(int q, int side) { return (q & 1) * side / 2; }
constexpr int quadrant_y(int q, int side) { return (q >> 1) * side / 2; }

int block_subpalette(LevelBank bank, int b);
// The low two bits of block_attr(b); the other six play no part in pictures.

void compose_tile(const uint8_t *tile, int subpalette, uint8_t *pixels, int stride);
// The 16 bytes of a tile -> 8x8 indices subpalette * 4 + value.
void compose_block(LevelBank bank, const uint8_t *chr_window, int b, uint8_t *pixels, int stride);
// Block b, 16x16, from the 4096-byte window of its tiles.
void compose_structure(LevelBank bank, const uint8_t *chr_window, int s, uint8_t *pixels, int stride);
// Structure s, 32x32.
void compose_screen(LevelBank bank, const uint8_t *chr_window, int p, uint8_t *pixels, int stride);
// Map position p (0..63), 256x256, from its layout screen_order(p).

struct SpriteLabel {
    int x, y;          // top-left corner on the screen; x may be -8..-1
    uint8_t colour;    // LABEL_WHITE, LABEL_GREEN (below the screen of the entry before) or LABEL_RED (current)
    char text[3];      // the type in "%x"
};
int sprite_labels(LevelBank bank, int p, int current_sprite, SpriteLabel *labels);
// The labels of the sprites of position p, in list order up to the first
// end marker, into labels (room for SPRITE_SLOTS); returns their number.
void compose_text(const char *text, uint8_t colour, int x, int y, uint8_t *pixels, int stride, int width,
                  int height);
// Opaque 8x8 cells at (x, y), glyphs in colour on LABEL_CELL, clipped to a
// picture of width x height.
void label_sprites(LevelBank bank, int p, int current_sprite, uint8_t *pixels, int stride);
// compose_text of every label of position p onto its 256x256 screen.

const uint8_t *glyph(char c);
// The 8 rows of c in the 8x8 font, bit 7 leftmost; printable ASCII, any
// other character blank.

void index_rgb(LevelBank bank, int palette_set, uint8_t rgb[PIXEL_INDICES][3]);
// The 8-bit RGB of every index: 0..15 from palette set palette_set (0..3)
// through the NES colour table (black for values past it), 16..19 LABEL_RGB.
void indices_to_rgb(const uint8_t *indices, int count, const uint8_t rgb_of[PIXEL_INDICES][3], uint8_t *rgb);
// count indices -> count pixels of three bytes.
