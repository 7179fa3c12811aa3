#include "rom/chr_tiles.h"

#include <cstring>

static_assert(CHR_PAGE_COUNT * CHR_WINDOW_SIZE == ROM_IMAGE_SIZE - CHR_WINDOW_LOWEST);
static_assert(CHR_TILES_PER_ROW * CHR_TILES_PER_ROW == CHR_PAGE_TILES);

void decode_tile(const uint8_t *tile, uint8_t *pixels, int stride)
{
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            pixels[y * stride + x] = (uint8_t)tile_value(tile, x, y);
}

// The low bits of eight pixel values as one byte, pixel 0 in bit 7: the
// values sit one to a byte of a 64-bit word, pixel x in byte x; multiplying
// bit 8x by 2^(63 - 9y) for each y lands it at bit 63 - x when y = x, and
// every other product at a bit of its own below 56 or past the word, so
// nothing carries into the top byte.
static uint8_t plane_byte(uint64_t word)
{
    return (uint8_t)(((word & 0x0101010101010101u) * 0x8040201008040201u) >> 56);
}

void encode_tile(const uint8_t *pixels, int stride, uint8_t *tile)
{
    for (int y = 0; y < 8; y++) {
        uint64_t word;
        memcpy(&word, pixels + y * stride, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        word = __builtin_bswap64(word);
#endif
        tile[y] = plane_byte(word);
        tile[8 + y] = plane_byte(word >> 1);
    }
}

// Index of tile t's top-left pixel in the page picture.
static int tile_corner(int t)
{
    return (t / CHR_TILES_PER_ROW) * 8 * CHR_PICTURE_SIDE + (t % CHR_TILES_PER_ROW) * 8;
}

void decode_chr_page(const uint8_t *page, uint8_t *pixels)
{
    for (int t = 0; t < CHR_PAGE_TILES; t++)
        decode_tile(page + CHR_TILE_BYTES * t, pixels + tile_corner(t), CHR_PICTURE_SIDE);
}

void encode_chr_page(const uint8_t *pixels, uint8_t *page)
{
    for (int t = 0; t < CHR_PAGE_TILES; t++)
        encode_tile(pixels + tile_corner(t), CHR_PICTURE_SIDE, page + CHR_TILE_BYTES * t);
}

long chr_page_offset(int page)
{
    return CHR_WINDOW_LOWEST + (long)page * CHR_WINDOW_SIZE;
}

int level_chr_page(int level)
{
    return (level_table[level].chr_offset - CHR_WINDOW_LOWEST) / CHR_WINDOW_SIZE;
}
