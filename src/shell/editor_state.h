// The editor's whole run-time state, the start-up and shutdown sequence and
// the fatal exit. Everything lives in static storage, zero at process start.
#pragma once

#include <cstdint>

#include "gfx/caches.h"
#include "printf_like.h"

struct EditorState {
    uint8_t level;              // 0..18, row of level_table in use; step_level
    int32_t data_offset;        // PRG offset of the level's 8 KiB bank, multiple of 0x2000; step_level
    int32_t chr_offset;         // file offset of the 4 KiB CHR window, 0x40010..0x5F010 step 0x1000;
                                //   editor_init, step_level, step_chr_window
    uint8_t map_screen;         // 0..63, current map position; input
    uint8_t selected_tile;      // any, tile picked on the tile sheet; input
    uint8_t selected_block;     // any, block in the middle of the block strip; input
    uint8_t selected_structure; // any, structure in the middle of the structure strip; input
    int32_t selected_palette;   // 0..3, palette set the display colours come from; input
    int32_t tile_sheet_palette; // 0..3, subpalette the tile sheet is shown in; input
    uint8_t current_sprite;     // any, sprite entry being edited; input, insert_sprite
    uint8_t sprite_mode;        // 0 structure painting, 1 sprite placement and labels; input
    uint8_t command;            // 0..15 at the end of every input step; input

    // Click latch and loop control, booleans held as 0 or 1; input, editor_frame.
    int32_t left_click;         // 1 for the one frame in which a left click is taken
    int32_t right_click;        // 1 for the one frame in which a right click is taken
    int32_t left_armed;         // a left click can be taken; re-armed with no button down
    int32_t right_armed;        // a right click can be taken; re-armed with no button down
    int32_t quit_requested;     // set by Escape after the frame is drawn; ends the loop
};

extern EditorState editor;
extern GraphicsCache caches;

void editor_init();
// Starts the library and graphics mode, builds every cache from megaman3.nes,
// installs the input devices and loads cursor.pcx; ends through fatal_error
// on any failure it checks.

void create_cache_bitmaps();
// Creates and clears palette_grid, the tile, block, structure and screen
// bitmaps of caches in the current colour depth (not back_buffer nor the
// cursor); ends through fatal_error when one cannot be made.

bool load_cursor();
// Reads cursor.pcx into cursor_bitmap in the current colour depth; false when
// it cannot be read.

void editor_frame();
// One pass: the help line while F1 is held, else input then drawing, then the
// Escape test.

void editor_run();
// The main loop: editor_frame and one blit to the screen until quit_requested,
// which a request from outside to end (end_requested) sets too, after a
// whole frame as Escape does.

void editor_shutdown();
// Destroys the bitmaps that exist and leaves graphics mode if it was entered.
// Safe to call at any point of start-up.

void prepare_saving();
// Once at start-up: prepare_rom_saving, and each whole copy an unfinished
// save left named on standard error.

void check_saving();
// Once the image is loaded: when a save could not write it (read-only, a
// read-only disk, another user's file), one line on standard error saying
// that F5 will not be able to save it, and why.

int save_rom();
// write_rom, and on standard error what went otherwise than planned (no
// backup kept, rewritten in place) and, when nothing was saved, why, naming
// the failing call and its reason; a save done is told in one line, with
// the backup's path at the run's first. 0 on success, else 1. Allocates
// nothing.

void keep_unsaved_edits();
// When the image differs from the file, writes it to a new rescue file
// (rescue_rom) and names that file on standard error; else writes nothing.

void editor_message(const char *format, ...) PRINTF_LIKE(1, 2);
// A message on standard error, for the user to read once the editor has
// ended (keep_messages_in_view).

void editor_note(const char *format, ...) PRINTF_LIKE(1, 2);
// A line on standard error that tells what went as planned (a save done):
// shown at once, and no reason to keep the console open at the end.

void say_where_to_start(const char *missing);
// One line on standard error, before the fatal message on a missing image
// or pointer picture: the folder looked in, and the quorvik-tool init
// command that makes a folder to start in (or puts the picture in).

void keep_messages_in_view();
// At the end of a run that wrote a message: keep_console_open, unless the
// run was ended from outside (end_requested), whose console may be closing.

[[noreturn]] void fatal_error(const char *message);
// Shuts down, rescues unsaved edits, writes message to standard output with
// no line end, keeps it in view (keep_messages_in_view), exits with status 1.

// The level and CHR window in use (levels.cpp).
void select_level(int level);
// level and both offsets from its row of level_table; nothing is rebuilt.

void step_level(bool want_previous, bool want_next);
// At most one level step (previous wins unless at level 0); on a change
// select_level and rebuild_all.

void step_chr_window(int direction);
// Moves chr_offset one page down (-1) or up (+1), clamped to the CHR region,
// then runs rebuild_all, also at a bound.
