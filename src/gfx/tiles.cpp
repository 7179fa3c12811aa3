#include <allegro.h>

#include <cstring>

#include "gfx/caches.h"
#include "pixels/pixels.h"
#include "rom/chr_tiles.h"

void load_chr_window(GraphicsCache &cache, const uint8_t *image, int offset)
{
    pipeline_log_step(STEP_LOAD_CHR_WINDOW);
    memcpy(cache.chr_window, image + offset, sizeof cache.chr_window);
}

// Each tile is composed once by the pixel layer in subpalette 0, which gives
// its pixel values; copy q's index of a pixel is then q * 4 + value. The
// values of a row, one a byte, are read as one 64-bit word (pixel x in
// byte x) and the pairs of neighbours folded into 4-bit keys, value x in
// bits 0-1 and value x + 1 in bits 2-3 of each 16-bit lane; PAIRS[q][key]
// holds the two 16-bit device colours of that pair as they lie side by
// side in memory, so each row of each copy is four lookups. Both colour
// depths store a pixel in 16 bits, and every pixel of every copy is
// written, so nothing of an older picture survives. The rows of memory
// bitmaps are written through line[] directly: putpixel would switch banks
// around every one of the 65,536 writes.
void render_tiles(GraphicsCache &cache)
{
    pipeline_log_step(STEP_RENDER_TILES);
    static uint32_t pairs[4][16];
    for (int q = 0; q < 4; q++)
        for (int k = 0; k < 16; k++) {
            const int *colours = cache.display_colours + q * 4;
            uint16_t two[2] = {(uint16_t)colours[k & 3], (uint16_t)colours[k >> 2]};
            memcpy(&pairs[q][k], two, sizeof two);
        }
    for (int t = 0; t < CHR_PAGE_TILES; t++) {
        uint8_t values[TILE_SIDE * TILE_SIDE];
        compose_tile(cache.chr_window + CHR_TILE_BYTES * t, 0, values, TILE_SIDE);
        for (int y = 0; y < TILE_SIDE; y++) {
            uint64_t word;
            memcpy(&word, values + y * TILE_SIDE, sizeof word);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            word = __builtin_bswap64(word);
#endif
            const uint64_t keys = (word | word >> 6) & 0x000F000F000F000Fu;
            for (int q = 0; q < 4; q++) {
                uint8_t *row = cache.tile_bitmaps[q][t]->line[y];
                memcpy(row, &pairs[q][keys & 15], 4);
                memcpy(row + 4, &pairs[q][(keys >> 16) & 15], 4);
                memcpy(row + 8, &pairs[q][(keys >> 32) & 15], 4);
                memcpy(row + 12, &pairs[q][keys >> 48], 4);
            }
        }
    }
}

// Blocks and structures are copied from the smaller bitmaps, which hold the
// pixel layer's tiles in device colours already, each part at its quadrant.
void render_blocks(GraphicsCache &cache, LevelBank bank)
{
    pipeline_log_step(STEP_RENDER_BLOCKS);
    for (int b = 0; b < 256; b++) {
        BITMAP *const *tiles = cache.tile_bitmaps[block_subpalette(bank, b)];
        for (int q = 0; q < 4; q++)
            draw_cached(cache.block_bitmaps[b], tiles[block_table(bank, b, q)], quadrant_x(q, BLOCK_SIDE),
                        quadrant_y(q, BLOCK_SIDE));
    }
}

void render_structures(GraphicsCache &cache, LevelBank bank)
{
    pipeline_log_step(STEP_RENDER_STRUCTURES);
    for (int s = 0; s < 256; s++)
        for (int q = 0; q < 4; q++)
            draw_cached(cache.structure_bitmaps[s], cache.block_bitmaps[structure_table(bank, s, q)],
                        quadrant_x(q, STRUCTURE_SIDE), quadrant_y(q, STRUCTURE_SIDE));
}
