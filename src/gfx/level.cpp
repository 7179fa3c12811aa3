/*
 * Makes and frees the bitmaps of a GraphicsCache and fills one with every picture of a level:
 * create_cache_bitmaps comes before any pipeline step on the cache, destroy_cache_bitmaps after
 * the last.
 */
#include <allegro.h>

#include "gfx/caches.h"

// The pointer is assigned before the check, so a failed create_bitmap leaves it null and the
// caller can stop there.
static bool create_clear_bitmap(BITMAP *&bitmap, int width, int height)
{
    bitmap = create_bitmap(width, height);
    if (!bitmap)
        return false;
    clear_bitmap(bitmap);
    return true;
}

bool create_cache_bitmaps(GraphicsCache &cache)
{
    if (!create_clear_bitmap(cache.palette_grid, 320, 64))
        return false;
    // For each n the four tile copies are made first, then block n and structure n, so a failure
    // partway leaves some bitmaps of every kind made and the rest unmade.
    for (int n = 0; n < 256; n++) {
        for (int q = 0; q < 4; q++)
            if (!create_clear_bitmap(cache.tile_bitmaps[q][n], 8, 8))
                return false;
        if (!create_clear_bitmap(cache.block_bitmaps[n], 16, 16) ||
            !create_clear_bitmap(cache.structure_bitmaps[n], 32, 32))
            return false;
    }
    for (int n = 0; n < 64; n++)
        if (!create_clear_bitmap(cache.screen_bitmaps[n], 256, 256))
            return false;
    return true;
}

static void destroy(BITMAP *&bitmap)
{
    if (bitmap)
        destroy_bitmap(bitmap);
    // Nulling the pointer lets destroy_cache_bitmaps run again on the same cache without freeing
    // anything twice.
    bitmap = nullptr;
}

void destroy_cache_bitmaps(GraphicsCache &cache)
{
    destroy(cache.palette_grid);
    for (int n = 0; n < 256; n++) {
        for (int q = 0; q < 4; q++)
            destroy(cache.tile_bitmaps[q][n]);
        destroy(cache.block_bitmaps[n]);
        destroy(cache.structure_bitmaps[n]);
    }
    for (int n = 0; n < 64; n++)
        destroy(cache.screen_bitmaps[n]);
}

void render_level(GraphicsCache &cache, uint8_t *image, int level, int palette_set, bool sprites)
{
    // The first chain draws around map position 0 with current sprite 0; the window comes from the
    // level's own chr_offset.
    RenderInput input{level_bank(image, level), level_table[level].chr_offset, palette_set, sprites, 0, 0};
    // render_screens(m) draws m-1, m and m+1: rebuild_all at position 0 draws
    // 63, 0 and 1, then m = 3, 6, ..., 63 draw 2 to 63 and 0 again.
    rebuild_all(cache, input);
    for (int m = 3; m < 64; m += 3)
        render_screens(cache, input.bank, m, sprites, 0);
}
