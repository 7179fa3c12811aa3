#include <allegro.h>

#include "gfx/caches.h"
#include "rom/sprite_list.h"

PipelineLog pipeline_log;

void clear_pipeline_log() { pipeline_log.count = 0; }

void pipeline_log_step(PipelineStep step)
{
    if (pipeline_log.count < PIPELINE_LOG_SIZE)
        pipeline_log.steps[pipeline_log.count] = step;
    pipeline_log.count++;
}

// Sprite labels: the type in hex at (X - 8, Y) of the sprite's screen, the
// list read up to its first end marker. Text is opaque, so the last of the
// three writes decides the colour: red for the current sprite, else green
// for an entry on a lower screen than the one before it, else white.
static void label_sprites(BITMAP *screen_bitmap, LevelBank bank, int p, int current_sprite)
{
    const int length = sprite_list_length(bank);
    for (int k = 0; k < length; k++) {
        if (sprite_screens(bank, k) != p)
            continue;
        int x = sprite_column_of_x(sprite_xs(bank, k));
        int y = sprite_ys(bank, k);
        int type = sprite_types(bank, k);
        print_text(screen_bitmap, x, y, makecol(255, 255, 255), "%x", type);
        if (k > 0 && sprite_screens(bank, k) < sprite_screens(bank, k - 1))
            print_text(screen_bitmap, x, y, makecol(0, 255, 0), "%x", type);
        if (k == current_sprite)
            print_text(screen_bitmap, x, y, makecol(255, 0, 0), "%x", type);
    }
}

void render_screens(GraphicsCache &cache, LevelBank bank, int m, bool sprite_mode, int current_sprite)
{
    pipeline_log_step(STEP_RENDER_SCREENS);
    for (int d = -1; d <= 1; d++) {
        int p = (m + d) & 63;
        BITMAP *screen_bitmap = cache.screen_bitmaps[p];
        int layout = screen_order(bank, p);
        for (int row = 0; row < 8; row++)
            for (int column = 0; column < 8; column++)
                draw_cached(screen_bitmap, cache.structure_bitmaps[screen_layouts(bank, layout, row, column)],
                            column * 32, row * 32);
        if (sprite_mode)
            label_sprites(screen_bitmap, bank, p, current_sprite);
    }
}

void rebuild_all(GraphicsCache &cache, const RenderInput &input)
{
    load_chr_window(cache, input.bank.image, input.chr_offset);
    rebuild_colours_and_grid(cache, input);
}

void rebuild_colours_and_grid(GraphicsCache &cache, const RenderInput &input)
{
    rebuild_colours(cache, input);
    render_palette_grid(cache, input.bank);
}

void rebuild_colours(GraphicsCache &cache, const RenderInput &input)
{
    derive_palettes(cache, input.bank, input.palette_set);
    render_tiles(cache);
    rebuild_blocks(cache, input);
}

void rebuild_blocks(GraphicsCache &cache, const RenderInput &input)
{
    render_blocks(cache, input.bank);
    rebuild_structures(cache, input);
}

void rebuild_structures(GraphicsCache &cache, const RenderInput &input)
{
    render_structures(cache, input.bank);
    render_screens(cache, input.bank, input.map_screen, input.sprite_mode, input.current_sprite);
}
