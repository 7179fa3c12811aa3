// The NES pattern tiles of the CHR region: one codec for the editor's tile
// cache, the tool's page pictures and the demo image's drawings.
//
// Tile t of a 4 KiB page is the 16 bytes at 16t: bit plane 0 of rows 0..7,
// then bit plane 1 of rows 0..7; bit 7 is the leftmost pixel. The pixel
// value is 2 * plane 1 + plane 0, 0..3.
//
// Page picture: the page's 256 tiles in tile order, 16 to a row of a
// 128x128 picture, one value a byte, rows top down; tile t has its top-left
// corner at (8 * (t % 16), 8 * (t / 16)).
#pragma once

#include <cstdint>

#include "rom/rom_image.h"

constexpr int CHR_TILE_BYTES = 16;
constexpr int CHR_PAGE_TILES = CHR_WINDOW_SIZE / CHR_TILE_BYTES;   // 256
constexpr int CHR_PICTURE_SIDE = 128;
constexpr int CHR_PICTURE_PIXELS = CHR_PICTURE_SIDE * CHR_PICTURE_SIDE;
constexpr int CHR_TILES_PER_ROW = CHR_PICTURE_SIDE / 8;

// Pixel (x, y), both 0..7, of the tile at tile; inline for the editor's tile
// cache, which decodes 16,384 pixels on every rebuild of its tiles.
inline int tile_value(const uint8_t *tile, int x, int y)
{
    return 2 * ((tile[8 + y] >> (7 - x)) & 1) + ((tile[y] >> (7 - x)) & 1);
}

void decode_tile(const uint8_t *tile, uint8_t *pixels, int stride);
// 16 bytes -> 8 rows of 8 values 0..3, row y at pixels + y * stride.
void encode_tile(const uint8_t *pixels, int stride, uint8_t *tile);
// The inverse: values (only their low two bits count) -> 16 bytes.

void decode_chr_page(const uint8_t *page, uint8_t *pixels);
// 4096 bytes of CHR data -> CHR_PICTURE_PIXELS values 0..3, the page picture.
void encode_chr_page(const uint8_t *pixels, uint8_t *page);
// The inverse: a page picture (only the low two bits count) -> 4096 bytes.

long chr_page_offset(int page);
// File offset of page 0..CHR_PAGE_COUNT-1.
int level_chr_page(int level);
// The page of level's start window (its chr_offset in level_table).
