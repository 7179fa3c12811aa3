/*
 * Gives tests the editor's caches on a library started with no display, resets editor globals
 * between tests, and hands each test a fresh temporary working folder. The first use_depth starts
 * the library; later calls destroy the bitmaps they made before building new ones at the new
 * depth.
 */
#include "support/headless.h"

#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "gfx/caches.h"
#include "rom/rom_image.h"
#include "shell/editor_state.h"

static bool started;

static void destroy_all()
{
    // palette_grid marks that cache bitmaps exist, so the first call destroys nothing.
    if (caches.palette_grid) {
        // The cursor is taken out of caches before editor_shutdown and freed here after it.
        BITMAP *cursor = caches.cursor_bitmap;
        caches.cursor_bitmap = nullptr;
        editor_shutdown();   // destroys what exists; the library was not started through editor_init
        if (cursor)
            destroy_bitmap(cursor);
    }
}

void use_depth(int depth)
{
    if (!started) {
        // Failing to start exits with status 2, ending the test run.
        if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
            fprintf(stderr, "the library did not start\n");
            exit(2);
        }
        started = true;
        prepare_saving();   // as editor_init does before the first load
    }
    destroy_all();
    set_color_depth(depth);
    create_cache_bitmaps();
    caches.back_buffer = create_bitmap(640, 480);
    clear_bitmap(caches.back_buffer);
    // An arrow-less test cursor: a white 2x2 dot in its top-left corner on the
    // mask colour.
    caches.cursor_bitmap = create_bitmap(16, 16);
    clear_to_color(caches.cursor_bitmap, bitmap_mask_color(caches.cursor_bitmap));
    rectfill(caches.cursor_bitmap, 0, 0, 1, 1, makecol(255, 255, 255));
}

void reset_editor()
{
    editor = EditorState{};
    editor.data_offset = level_table[0].data_offset;
    editor.chr_offset = level_table[0].chr_offset;
    memset(rom.bytes, 0, sizeof rom.bytes);
    memset(caches.display_colours, 0, sizeof caches.display_colours);
    memset(caches.chr_window, 0, sizeof caches.chr_window);
    // Clears every key state so no key reads as held.
    memset(const_cast<char *>(key), 0, KEY_MAX);
    mouse_x = mouse_y = mouse_b = 0;
    clear_pipeline_log();
}

int rgb(int r, int g, int b) { return makecol(r, g, b); }

int pixel(BITMAP *bitmap, int x, int y) { return getpixel(bitmap, x, y); }

static char dir[64];

static void remove_dir()
{
    if (dir[0]) {
        char command[128];
        snprintf(command, sizeof command, "rm -rf '%s'", dir);
        if (system(command) != 0)
            fprintf(stderr, "could not remove %s\n", dir);
    }
}

const char *scratch_dir()
{
    static bool registered;
    // Moves to "/" before removing the previous folder; if that fails, nullptr is returned and the
    // old folder stays.
    if (dir[0]) {
        if (chdir("/") != 0)
            return nullptr;
        remove_dir();
    }
    snprintf(dir, sizeof dir, "/tmp/quorvik-test-XXXXXX");
    if (!mkdtemp(dir) || chdir(dir) != 0) {
        fprintf(stderr, "no scratch folder\n");
        exit(2);
    }
    // Registered once, since remove_dir reads dir, which always names the latest folder.
    if (!registered) {
        atexit(remove_dir);
        registered = true;
    }
    return dir;
}
