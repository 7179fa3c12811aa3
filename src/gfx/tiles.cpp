#include <allegro.h>

#include <cstring>

#include "gfx/caches.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "shell/editor_state.h"

void load_chr_window(int offset)
{
    pipeline_log_step(STEP_LOAD_CHR_WINDOW);
    memcpy(caches.chr_window, rom.bytes + offset, sizeof caches.chr_window);
}

// NES pattern tiles: tile t is 16 bytes at 16t, bit plane 0 of rows 0..7
// then bit plane 1 of rows 0..7; bit 7 is the leftmost pixel. The pixel
// value 2*plane1 + plane0 picks colour v of the copy's subpalette. Both
// colour depths store a pixel in 16 bits, and every pixel of every copy is
// written, so nothing of an older picture survives. The rows of memory
// bitmaps are written through line[] directly: putpixel would switch banks
// around every one of the 65,536 writes.
void render_tiles()
{
    pipeline_log_step(STEP_RENDER_TILES);
    for (int t = 0; t < 256; t++) {
        const uint8_t *tile = caches.chr_window + 16 * t;
        for (int y = 0; y < 8; y++) {
            int lo = tile[y];
            int hi = tile[8 + y];
            int v[8];
            for (int x = 0; x < 8; x++)
                v[x] = 2 * ((hi >> (7 - x)) & 1) + ((lo >> (7 - x)) & 1);
            for (int q = 0; q < 4; q++) {
                uint16_t *row = (uint16_t *)caches.tile_bitmaps[q][t]->line[y];
                const int *colours = caches.display_colours + q * 4;
                for (int x = 0; x < 8; x++)
                    row[x] = (uint16_t)colours[v[x]];
            }
        }
    }
}

// draw_sprite's masked copy between memory bitmaps of 16-bit pixels. Each
// source row is taken into a local array first so that the compiler knows it
// cannot overlap the target and vectorises the select; the library's own
// loop tests one pixel at a time. The cache squares of 8, 16 and 32 pixels
// get loops of fixed length.
template <int SIZE>
static void draw_square(BITMAP *target, BITMAP *source, int x0, int y0)
{
    const uint16_t mask = (uint16_t)bitmap_mask_color(source);
    for (int y = 0; y < SIZE; y++) {
        uint16_t from[SIZE];
        memcpy(from, source->line[y], sizeof from);
        uint16_t *to = (uint16_t *)target->line[y0 + y] + x0;
        for (int x = 0; x < SIZE; x++)
            to[x] = from[x] == mask ? to[x] : from[x];
    }
}

constexpr int WIDEST_CACHED = 640;

void draw_cached(BITMAP *target, BITMAP *source, int x0, int y0)
{
    // The part of the source that falls inside the target's clip rectangle.
    int left = target->cl - x0 > 0 ? target->cl - x0 : 0;
    int top = target->ct - y0 > 0 ? target->ct - y0 : 0;
    int right = target->cr - x0 < source->w ? target->cr - x0 : source->w;
    int bottom = target->cb - y0 < source->h ? target->cb - y0 : source->h;
    if (left >= right || top >= bottom)
        return;
    bool whole = left == 0 && top == 0 && right == source->w && bottom == source->h;
    if (whole && source->w == source->h) {
        switch (source->w) {
        case 8: draw_square<8>(target, source, x0, y0); return;
        case 16: draw_square<16>(target, source, x0, y0); return;
        case 32: draw_square<32>(target, source, x0, y0); return;
        }
    }
    if (source->w > WIDEST_CACHED) {
        draw_sprite(target, source, x0, y0);
        return;
    }
    const uint16_t mask = (uint16_t)bitmap_mask_color(source);
    int width = right - left;
    for (int y = top; y < bottom; y++) {
        uint16_t from[WIDEST_CACHED];
        memcpy(from, (const uint16_t *)source->line[y] + left, (size_t)width * sizeof from[0]);
        uint16_t *to = (uint16_t *)target->line[y0 + y] + x0 + left;
        for (int x = 0; x < width; x++)
            to[x] = from[x] == mask ? to[x] : from[x];
    }
}

void render_blocks()
{
    pipeline_log_step(STEP_RENDER_BLOCKS);
    for (int b = 0; b < 256; b++) {
        BITMAP *const *tiles = caches.tile_bitmaps[block_attr(b) & 3];
        BITMAP *block = caches.block_bitmaps[b];
        draw_cached(block, tiles[block_table(b, 0)], 0, 0);
        draw_cached(block, tiles[block_table(b, 1)], 8, 0);
        draw_cached(block, tiles[block_table(b, 2)], 0, 8);
        draw_cached(block, tiles[block_table(b, 3)], 8, 8);
    }
}

void render_structures()
{
    pipeline_log_step(STEP_RENDER_STRUCTURES);
    for (int s = 0; s < 256; s++) {
        BITMAP *structure = caches.structure_bitmaps[s];
        draw_cached(structure, caches.block_bitmaps[structure_table(s, 0)], 0, 0);
        draw_cached(structure, caches.block_bitmaps[structure_table(s, 1)], 16, 0);
        draw_cached(structure, caches.block_bitmaps[structure_table(s, 2)], 0, 16);
        draw_cached(structure, caches.block_bitmaps[structure_table(s, 3)], 16, 16);
    }
}
