#include <allegro.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gfx/caches.h"
#include "io/host.h"
#include "rom/rom_image.h"
#include "shell/editor_state.h"
#include "shell/frame.h"

EditorState editor;
GraphicsCache caches;

static bool library_started;   // allegro_init succeeded; graphics mode may be left
static bool message_written;   // something was said for the user to read at the end

static BITMAP *create_clear_bitmap(int width, int height)
{
    BITMAP *bitmap = create_bitmap(width, height);
    if (!bitmap)
        fatal_error("Out of memory for the editor's bitmaps");
    clear_bitmap(bitmap);
    return bitmap;
}

void create_cache_bitmaps()
{
    if (!create_cache_bitmaps(caches))
        fatal_error("Out of memory for the editor's bitmaps");
}

// The library's PCX loader believes the header: corners the wrong way round
// or huge sizes make it allocate nonsense, and rows the file cannot hold make
// it read on past the end. The header is checked first. Its 128 bytes:
//   3         bits per pixel and plane, 8
//   4..11     xmin, ymin, xmax, ymax, 16 bits each, low byte first
//   65        planes: 1 (256 colours, palette at the end) or 3 (24-bit)
//   66..67    bytes per row of one plane, at least the width
// The run-length data follows; one byte covers at most 63 bytes of a row
// (a count byte 0xC0 | n before the value), so every row needs at least
// ceil(planes * bytes per row / 63) bytes of the file.
constexpr int CURSOR_MAX_SIDE = 4096;
constexpr int PCX_HEADER_SIZE = 128;

static bool cursor_header_sound(const char *name)
{
    FILE *file = fopen(name, "rb");
    if (!file)
        return false;
    uint8_t h[PCX_HEADER_SIZE];
    bool read_whole = fread(h, 1, sizeof h, file) == sizeof h && fseek(file, 0, SEEK_END) == 0;
    long size = read_whole ? ftell(file) : -1;
    fclose(file);
    if (size < PCX_HEADER_SIZE)
        return false;
    auto word = [&h](int at) { return h[at] | h[at + 1] << 8; };
    int width = word(8) - word(4) + 1;
    int height = word(10) - word(6) + 1;
    int planes = h[65];
    int row_bytes = word(66);
    if (h[3] != 8 || (planes != 1 && planes != 3))
        return false;
    if (width < 1 || height < 1 || width > CURSOR_MAX_SIDE || height > CURSOR_MAX_SIDE || row_bytes < width)
        return false;
    long long least_data = (long long)height * ((planes * row_bytes + 62) / 63);
    return size - PCX_HEADER_SIZE >= least_data;
}

// The pointer is drawn with masked_blit, which needs both bitmaps in one
// colour depth; a picture that the loader left in another depth is copied
// into the current one.
bool load_cursor()
{
    if (!cursor_header_sound("cursor.pcx"))
        return false;
    BITMAP *loaded = load_pcx("cursor.pcx", nullptr);
    if (!loaded)
        return false;
    if (bitmap_color_depth(loaded) != get_color_depth()) {
        BITMAP *converted = create_bitmap(loaded->w, loaded->h);
        if (converted)
            blit(loaded, converted, 0, 0, 0, 0, loaded->w, loaded->h);
        destroy_bitmap(loaded);
        loaded = converted;
    }
    if (!loaded)
        return false;
    // A picture loaded before is replaced, not lost.
    if (caches.cursor_bitmap)
        destroy_bitmap(caches.cursor_bitmap);
    caches.cursor_bitmap = loaded;
    return true;
}

void editor_init()
{
    // Without a display the library cannot start, and nothing after it may
    // run: report that instead of going on into a crash.
    if (allegro_init() != 0)
        fatal_error(allegro_error[0] ? allegro_error : "No display available: the editor needs a graphics display");
    library_started = true;

    set_color_depth(15);
    if (set_gfx_mode(GFX_AUTODETECT, 640, 480, 0, 0) < 0) {
        set_color_depth(16);
        if (set_gfx_mode(GFX_AUTODETECT, 640, 480, 0, 0) < 0)
            fatal_error(allegro_error);
    }

    create_cache_bitmaps();

    select_level(0);
    prepare_saving();
    if (load_rom() != 0) {
        say_where_to_start(ROM_FILE_NAME);
        fatal_error("megaman3.nes not found");
    }
    check_saving();
    rebuild_all();

    install_keyboard();
    if (install_mouse() == -1)
        fatal_error("Mouse failed to initilize.");
    if (!load_cursor()) {
        say_where_to_start("cursor.pcx");
        fatal_error("cursor.pcx failed to open");
    }

    caches.back_buffer = create_clear_bitmap(640, 480);
}

void editor_frame()
{
    if (keyboard_needs_poll())
        poll_keyboard();
    if (mouse_needs_poll())
        poll_mouse();

    if (key[KEY_F1]) {
        draw_help_frame();
        return;
    }
    process_input();
    draw_frame();
    if (key[KEY_ESC])
        editor.quit_requested = 1;
}

void editor_run()
{
    do {
        editor_frame();
        blit(caches.back_buffer, screen, 0, 0, 0, 0, 640, 480);
        // Asked from outside (a hang-up, a kill, a closing console): the
        // run ends here, between whole frames, by Escape's way.
        if (end_requested())
            editor.quit_requested = 1;
    } while (!editor.quit_requested);
}

static void destroy(BITMAP *&bitmap)
{
    if (bitmap)
        destroy_bitmap(bitmap);
    bitmap = nullptr;
}

void editor_shutdown()
{
    destroy(caches.back_buffer);
    destroy_cache_bitmaps(caches);
    destroy(caches.cursor_bitmap);
    if (library_started)
        set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
}

void editor_message(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fflush(stderr);   // shown at once, where standard error is buffered
    message_written = true;
}

void editor_note(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fflush(stderr);
}

void say_where_to_start(const char *missing)
{
    std::string folder = current_folder();
    if (strcmp(missing, ROM_FILE_NAME) == 0)
        editor_message("No usable %s in %s: \"quorvik-tool init DIR --demo\" (or --image YOURS.nes instead of "
                       "--demo) makes a folder DIR to start the editor in\n",
                       ROM_FILE_NAME, folder.c_str());
    else
        editor_message("No usable %s in %s: \"quorvik-tool init %s\" puts one in\n", missing, folder.c_str(),
                       command_word(folder).c_str());
}

void keep_messages_in_view()
{
    if (message_written && !end_requested())
        keep_console_open();
}

void keep_unsaved_edits()
{
    if (!rom_differs_from_disk())
        return;
    const char *rescued = rescue_rom();
    if (rescued)
        editor_message("Unsaved edits were written to %s\n", rescued);
    else
        editor_message("Unsaved edits could not be written anywhere\n");
}

void fatal_error(const char *message)
{
    // The message may be the library's own error text, which leaving graphics
    // mode can overwrite: keep a copy first.
    static char kept[512];
    snprintf(kept, sizeof kept, "%s", message);
    editor_shutdown();
    keep_unsaved_edits();
    fputs(kept, stdout);
    fflush(stdout);
    message_written = true;
    keep_messages_in_view();
    exit(1);
}
