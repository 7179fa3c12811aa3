// The graphics caches of a level and the pipeline that rebuilds them: the
// editor's caches of the current level, or a cache of one's own. The steps
// always run in this order, each chain entering at the first step whose
// input changed:
//   1 load_chr_window  2 derive_palettes  3 render_tiles  4 render_blocks
//   5 render_structures  6 render_screens  7 render_palette_grid
// The frame only copies these bitmaps; nothing here runs on an idle frame.
// The pictures are the pixel layer's (pixels/pixels.h), its colour indices
// turned into device colours: the tiles from display_colours, the sprite
// labels from makecol of the label colours; blocks, structures and screens
// are copied from the smaller bitmaps, each part where the layer places it.
#pragma once

#include <cstdint>

#include "printf_like.h"
#include "rom/level_bank.h"
#include "rom/nes_colours.h"

struct BITMAP;

int nes_colour(int value);
// Device colour of an NES colour value; black for 64 and above.

// Drawing primitives of the caches and the frame.
void draw_cached(struct BITMAP *target, struct BITMAP *source, int x, int y);
// draw_sprite (source pixels of the mask colour are skipped, the target's
// clip rectangle holds) between memory bitmaps of 15- or 16-bit pixels.
void draw_indices(struct BITMAP *target, int x, int y, const uint8_t *pixels, int width, int height, int stride,
                  const int *colours);
// width x height colour indices of the pixel layer (pixels/pixels.h) at
// (x, y), each written as colours[index], clipped to the target's clip
// rectangle; memory bitmaps of 15- or 16-bit pixels.
void print_text(struct BITMAP *bitmap, int x, int y, int colour, const char *format, ...)
    PRINTF_LIKE(5, 6);
// textprintf_ex with background colour 0 (opaque 8x8 cells in the default
// font), formatted into a static buffer: the library's own formatter
// allocates on every call, and the frame loop allocates nothing.

struct GraphicsCache {
    // Memory bitmaps in the screen's colour depth; created and cleared by
    // create_cache_bitmaps, destroyed by destroy_cache_bitmaps (the editor's
    // by editor_shutdown), null outside that span. The editor alone has a
    // back buffer and a cursor.
    BITMAP *palette_grid;                 // 320x64, 4 rows of 20 swatches; render_palette_grid
    BITMAP *tile_bitmaps[4][256];         // 8x8, [subpalette][tile]; render_tiles
    BITMAP *block_bitmaps[256];           // 16x16; render_blocks
    BITMAP *structure_bitmaps[256];       // 32x32; render_structures
    BITMAP *screen_bitmaps[64];           // 256x256 per map position; render_screens
    BITMAP *back_buffer;                  // 640x480, the frame; draw_frame, created last
    BITMAP *cursor_bitmap;                // as cursor.pcx gives it; editor_init

    // Derived tables, zero until the first rebuild_all.
    int display_colours[16];              // device colours, subpalette*4 + colour; derive_palettes
    uint8_t chr_window[4096];             // copy of the CHR window's bytes; load_chr_window
};

// What the pipeline reads besides its cache: the level's bank and the
// choices of the view. The editor's comes from editor and rom.
struct RenderInput {
    LevelBank bank;
    int32_t chr_offset;      // file offset of the CHR window
    int palette_set;         // 0..3, as selected_palette
    bool sprite_mode;        // label the sprites
    int current_sprite;      // its label is red
    int map_screen;          // 0..63, the centre of the three screens drawn
};

bool create_cache_bitmaps(GraphicsCache &cache);
// Creates and clears palette_grid, the tile, block, structure and screen
// bitmaps in the current colour depth (not back_buffer nor the cursor);
// false at the first that cannot be made, those made so far kept.
void destroy_cache_bitmaps(GraphicsCache &cache);
// Destroys those of them that exist and sets them to null.

// The pipeline steps and chains on a cache of one's own: each reads what its
// editor form below reads, given instead of taken from editor and rom.
void load_chr_window(GraphicsCache &cache, const uint8_t *image, int offset);
void derive_palettes(GraphicsCache &cache, LevelBank bank, int palette_set);
void render_palette_grid(GraphicsCache &cache, LevelBank bank);
void render_tiles(GraphicsCache &cache);
void render_blocks(GraphicsCache &cache, LevelBank bank);
void render_structures(GraphicsCache &cache, LevelBank bank);
void render_screens(GraphicsCache &cache, LevelBank bank, int m, bool sprite_mode, int current_sprite);
void rebuild_all(GraphicsCache &cache, const RenderInput &input);
void rebuild_colours_and_grid(GraphicsCache &cache, const RenderInput &input);
void rebuild_colours(GraphicsCache &cache, const RenderInput &input);
void rebuild_blocks(GraphicsCache &cache, const RenderInput &input);
void rebuild_structures(GraphicsCache &cache, const RenderInput &input);

void render_level(GraphicsCache &cache, uint8_t *image, int level, int palette_set, bool sprites);
// Every layer of level 0..18 of image (ROM_IMAGE_SIZE bytes, only read) at
// its start window and palette_set, and all 64 screen bitmaps; with sprites
// the labels of sprite mode, current sprite 0. For pictures of whole levels.

// The editor's steps and chains: the forms above over caches, rom and editor
// (defined by the editor, shell/editor_caches.cpp).
// Colours and palettes.
void derive_palettes();
// display_colours from the first 16 bytes of palette set selected_palette.
void render_palette_grid();
// All 80 palette bytes as labelled, outlined 16x16 swatches in palette_grid.

// Tiles, blocks and structures.
void load_chr_window(int offset);
// Copies the 4096 image bytes from file offset onwards into chr_window.
void render_tiles();
// Decodes all 256 tiles of chr_window in all four subpalettes.
void render_blocks();
// Composes all 256 blocks from block_table and the subpalette in block_attr.
void render_structures();
// Composes all 256 structures from structure_table.

// Map screens.
void render_screens(int m);
// Draws map positions m-1, m, m+1 (mod 64) from their layouts; in sprite
// mode with the labels of their sprites.

// Chains.
void rebuild_all();                  // steps 1-7
void rebuild_colours_and_grid();     // steps 2-7
void rebuild_colours();              // steps 2-6
void rebuild_blocks();               // steps 4-6
void rebuild_structures();           // steps 5-6

// A record of the pipeline steps run, in order, so that tests and benchmarks
// can see exactly which work a change caused. Holds the first
// PIPELINE_LOG_SIZE steps since the last clear; the count keeps rising.
enum PipelineStep : uint8_t {
    STEP_LOAD_CHR_WINDOW = 1,
    STEP_DERIVE_PALETTES,
    STEP_RENDER_TILES,
    STEP_RENDER_BLOCKS,
    STEP_RENDER_STRUCTURES,
    STEP_RENDER_SCREENS,
    STEP_RENDER_PALETTE_GRID,
};
constexpr int PIPELINE_LOG_SIZE = 64;
struct PipelineLog {
    int count;                           // steps run since the last clear
    PipelineStep steps[PIPELINE_LOG_SIZE];
};
extern PipelineLog pipeline_log;
void clear_pipeline_log();
void pipeline_log_step(PipelineStep step);   // called by each step as it starts
