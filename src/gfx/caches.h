// The graphics caches of the current level and the pipeline that rebuilds
// them. The steps always run in this order, each chain entering at the first
// step whose input changed:
//   1 load_chr_window  2 derive_palettes  3 render_tiles  4 render_blocks
//   5 render_structures  6 render_screens  7 render_palette_grid
// The frame only copies these bitmaps; nothing here runs on an idle frame.
#pragma once

#include <cstdint>

#include "printf_like.h"

constexpr int NES_COLOUR_COUNT = 64;
extern const int nes_colour_reds[NES_COLOUR_COUNT];
extern const int nes_colour_greens[NES_COLOUR_COUNT];
extern const int nes_colour_blues[NES_COLOUR_COUNT];

// Drawing primitives of the caches and the frame.
void draw_cached(struct BITMAP *target, struct BITMAP *source, int x, int y);
// draw_sprite (source pixels of the mask colour are skipped, the target's
// clip rectangle holds) between memory bitmaps of 15- or 16-bit pixels.
void print_text(struct BITMAP *bitmap, int x, int y, int colour, const char *format, ...)
    PRINTF_LIKE(5, 6);
// textprintf_ex with background colour 0 (opaque 8x8 cells in the default
// font), formatted into a static buffer: the library's own formatter
// allocates on every call, and the frame loop allocates nothing.

// Colours and palettes.
int nes_colour(int value);
// Device colour of an NES colour value; black for 64 and above.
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
