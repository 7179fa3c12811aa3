#include <allegro.h>

#include "gfx/caches.h"
#include "rom/level_bank.h"
#include "shell/editor_state.h"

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
static void label_sprites(BITMAP *screen_bitmap, int p)
{
    for (int k = 0; k < 256; k++) {
        if (is_end_marker(k))
            return;
        if (sprite_screens(k) != p)
            continue;
        int x = sprite_xs(k) - 8;
        int y = sprite_ys(k);
        int type = sprite_types(k);
        print_text(screen_bitmap, x, y, makecol(255, 255, 255), "%x", type);
        if (k > 0 && sprite_screens(k) < sprite_screens(k - 1))
            print_text(screen_bitmap, x, y, makecol(0, 255, 0), "%x", type);
        if (k == editor.current_sprite)
            print_text(screen_bitmap, x, y, makecol(255, 0, 0), "%x", type);
    }
}

void render_screens(int m)
{
    pipeline_log_step(STEP_RENDER_SCREENS);
    for (int d = -1; d <= 1; d++) {
        int p = (m + d) & 63;
        BITMAP *screen_bitmap = caches.screen_bitmaps[p];
        int layout = screen_order(p);
        for (int row = 0; row < 8; row++)
            for (int column = 0; column < 8; column++)
                draw_cached(screen_bitmap, caches.structure_bitmaps[screen_layouts(layout, row, column)],
                            column * 32, row * 32);
        if (editor.sprite_mode)
            label_sprites(screen_bitmap, p);
    }
}

void rebuild_all()
{
    load_chr_window(editor.chr_offset);
    rebuild_colours_and_grid();
}

void rebuild_colours_and_grid()
{
    rebuild_colours();
    render_palette_grid();
}

void rebuild_colours()
{
    derive_palettes();
    render_tiles();
    rebuild_blocks();
}

void rebuild_blocks()
{
    render_blocks();
    rebuild_structures();
}

void rebuild_structures()
{
    render_structures();
    render_screens(editor.map_screen);
}
