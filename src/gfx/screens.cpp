/*
 * Keeps the record of pipeline steps and runs the screen step and the chains. Each chain runs its
 * own first step, then calls the next shorter chain, so rebuild_all runs steps 1 to 6 in order and
 * render_palette_grid last. The screens copy structure bitmaps, so the structures must be current
 * before render_screens runs.
 */
#include <allegro.h>

#include <cstring>

#include "gfx/caches.h"
#include "pixels/pixels.h"

PipelineLog pipeline_log;

void clear_pipeline_log() { pipeline_log.count = 0; }

// The count rises past PIPELINE_LOG_SIZE while nothing more is stored, so count minus 64 tells how
// many steps went unrecorded.
void pipeline_log_step(PipelineStep step)
{
    if (pipeline_log.count < PIPELINE_LOG_SIZE)
        pipeline_log.steps[pipeline_log.count] = step;
    pipeline_log.count++;
}

// Sprite labels: each label of the pixel layer composed in indices, then
// written in the device colours of the label colours, clipped at the
// bitmap's edges.
static void label_sprites(BITMAP *screen_bitmap, LevelBank bank, int p, int current_sprite)
{
    // Static, so the SPRITE_SLOTS labels are not placed on the stack at each call; every call
    // shares the one array.
    static SpriteLabel labels[SPRITE_SLOTS];
    int colours[PIXEL_INDICES] = {};
    // Indices below LABEL_CELL stay 0; only the label colours are turned into device colours.
    for (int i = LABEL_CELL; i < PIXEL_INDICES; i++)
        colours[i] = makecol(LABEL_RGB[i - LABEL_CELL][0], LABEL_RGB[i - LABEL_CELL][1], LABEL_RGB[i - LABEL_CELL][2]);
    const int count = sprite_labels(bank, p, current_sprite, labels);
    for (int n = 0; n < count; n++) {
        constexpr int WIDEST = 2 * GLYPH_SIDE;   // "ff"
        uint8_t cells[GLYPH_SIDE * WIDEST];
        // Each character is GLYPH_SIDE wide, so "ff" takes 2 * GLYPH_SIDE, which is also the row
        // stride of cells.
        int width = GLYPH_SIDE * (int)strlen(labels[n].text);
        compose_text(labels[n].text, labels[n].colour, 0, 0, cells, WIDEST, width, GLYPH_SIDE);
        draw_indices(screen_bitmap, labels[n].x, labels[n].y, cells, width, GLYPH_SIDE, WIDEST, colours);
    }
}

void render_screens(GraphicsCache &cache, LevelBank bank, int m, bool sprite_mode, int current_sprite)
{
    pipeline_log_step(STEP_RENDER_SCREENS);
    for (int d = -1; d <= 1; d++) {
        // The mask wraps the neighbours: m = 0 draws 63, 0 and 1, and m = 63 draws 62, 63 and 0.
        int p = (m + d) & 63;
        BITMAP *screen_bitmap = cache.screen_bitmaps[p];
        int layout = screen_order(bank, p);
        for (int row = 0; row < SCREEN_STRUCTURES; row++)
            for (int column = 0; column < SCREEN_STRUCTURES; column++)
                draw_cached(screen_bitmap, cache.structure_bitmaps[screen_layouts(bank, layout, row, column)],
                            column * STRUCTURE_SIDE, row * STRUCTURE_SIDE);
        // The labels are drawn after all the structures of a screen, so they lie on top of them.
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
