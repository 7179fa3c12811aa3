// libFuzzer target: an arbitrary image and an arbitrary run of input frames
// through the editor's own input step and frame drawing, headless.
//
// Input layout:
//   byte 0          bit 0 set: 16-bit colour, else 15-bit
//   byte 1          n = byte % 65; the next n bytes are repeated over the whole
//                   image (n = 0 leaves it zero)
//   next byte       c = byte % 9 patches, each:
//                     place  % 38: 0..18 the bank of that level, 19..37 the CHR
//                            window of level place - 19
//                     offset 2 bytes, little end first, % the size of the place
//                     length % 33, then that many bytes (cut at the data's end)
//   the rest        frames of FRAME_BYTES each (a short tail is dropped):
//                     x (2 bytes) % 640, y (2 bytes) % 480, mouse buttons & 3,
//                     4 bytes of key bits over FRAME_KEYS, bit 0 first
// Each frame sets mouse_x, mouse_y, mouse_b and key, then runs process_input()
// and draw_frame(). F2, F4 and F5 are left out: they touch files and the
// fatal exit. Every input starts from the state the editor has after start-up.
#include <allegro.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gfx/caches.h"
#include "rom/rom_image.h"
#include "shell/editor_state.h"
#include "shell/frame.h"

constexpr int FRAME_KEYS[] = {
    KEY_P, KEY_X, KEY_Z, KEY_A, KEY_S, KEY_LEFT, KEY_RIGHT, KEY_Q, KEY_W,
    KEY_E, KEY_R, KEY_D, KEY_F, KEY_SPACE,
    KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9, KEY_0,
    KEY_INSERT, KEY_DEL, KEY_LSHIFT,
};
static_assert(sizeof FRAME_KEYS / sizeof FRAME_KEYS[0] == 27);

constexpr size_t FRAME_BYTES = 9;
constexpr int MAX_FRAMES = 64;
constexpr int MAX_PATTERN = 64;
constexpr int MAX_PATCHES = 8;
constexpr int MAX_PATCH_LENGTH = 32;

// One complete set of bitmaps per colour depth, made once; an input picks one.
static GraphicsCache sets[2];

static void make_set(GraphicsCache &set, int depth)
{
    set_color_depth(depth);
    create_cache_bitmaps();
    caches.back_buffer = create_bitmap(640, 480);
    caches.cursor_bitmap = create_bitmap(16, 16);
    if (!caches.back_buffer || !caches.cursor_bitmap) {
        fprintf(stderr, "fuzz_frames: no memory for the bitmaps\n");
        exit(2);
    }
    clear_to_color(caches.cursor_bitmap, bitmap_mask_color(caches.cursor_bitmap));
    rectfill(caches.cursor_bitmap, 0, 0, 3, 3, makecol(255, 255, 255));
    set = caches;
}

// Puts a set in place with its derived tables zero and its bitmaps cleared,
// as start-up leaves them.
static void use_set(const GraphicsCache &set, int depth)
{
    set_color_depth(depth);
    caches = set;
    memset(caches.display_colours, 0, sizeof caches.display_colours);
    memset(caches.chr_window, 0, sizeof caches.chr_window);

    clear_bitmap(caches.palette_grid);
    for (int n = 0; n < 256; n++) {
        for (int q = 0; q < 4; q++)
            clear_bitmap(caches.tile_bitmaps[q][n]);
        clear_bitmap(caches.block_bitmaps[n]);
        clear_bitmap(caches.structure_bitmaps[n]);
    }
    for (int n = 0; n < 64; n++)
        clear_bitmap(caches.screen_bitmaps[n]);
    clear_bitmap(caches.back_buffer);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        fprintf(stderr, "fuzz_frames: the library did not start\n");
        exit(2);
    }
    make_set(sets[0], 15);
    make_set(sets[1], 16);
    return 0;
}

// A reader over the fuzz data that yields zeros past its end.
struct Reader {
    const uint8_t *data;
    size_t size;
    size_t at;
};

static int next_byte(Reader &r)
{
    return r.at < r.size ? r.data[r.at++] : 0;
}

static int next_word(Reader &r)
{
    int lo = next_byte(r);
    return lo | next_byte(r) << 8;
}

static void fill_image(Reader &r)
{
    int n = next_byte(r) % (MAX_PATTERN + 1);
    uint8_t pattern[MAX_PATTERN];
    for (int i = 0; i < n; i++)
        pattern[i] = (uint8_t)next_byte(r);
    if (n == 0) {
        memset(rom.bytes, 0, sizeof rom.bytes);
        return;
    }
    for (int k = 0; k < ROM_IMAGE_SIZE; k++)
        rom.bytes[k] = pattern[k % n];
}

static void patch_image(Reader &r)
{
    int count = next_byte(r) % (MAX_PATCHES + 1);
    for (int i = 0; i < count; i++) {
        int place = next_byte(r) % (2 * LEVEL_COUNT);
        int offset = next_word(r);
        int start = place < LEVEL_COUNT
                        ? PRG_START + level_table[place].data_offset + offset % 0x2000
                        : level_table[place - LEVEL_COUNT].chr_offset + offset % CHR_WINDOW_SIZE;
        int length = next_byte(r) % (MAX_PATCH_LENGTH + 1);
        for (int k = 0; k < length && r.at < r.size; k++) {
            // A patch running past the end of the image wraps to its start.
            rom.bytes[(start + k) % ROM_IMAGE_SIZE] = (uint8_t)next_byte(r);
        }
    }
}

[[noreturn]] static void broken(const char *what)
{
    fprintf(stderr, "fuzz_frames: %s\n", what);
    abort();
}

// What every frame must leave true, whatever the input.
static void check_state()
{
    if (editor.level >= LEVEL_COUNT)
        broken("level out of range");
    if (editor.data_offset != level_table[editor.level].data_offset)
        broken("data_offset does not match the level");
    if (editor.chr_offset < CHR_WINDOW_LOWEST || editor.chr_offset > CHR_WINDOW_HIGHEST
        || (editor.chr_offset - CHR_WINDOW_LOWEST) % CHR_WINDOW_SIZE != 0)
        broken("chr_offset off the CHR pages");
    if (editor.map_screen > 63)
        broken("map_screen out of range");
    if (editor.command > 15)
        broken("command out of range");
    if (editor.selected_palette < 0 || editor.selected_palette > 3)
        broken("selected_palette out of range");
    if (editor.tile_sheet_palette < 0 || editor.tile_sheet_palette > 3)
        broken("tile_sheet_palette out of range");
    if (editor.sprite_mode > 1)
        broken("sprite_mode neither 0 nor 1");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Reader r{data, size, 0};
    int set = next_byte(r) & 1;
    use_set(sets[set], set ? 16 : 15);

    editor = EditorState{};
    editor.data_offset = level_table[0].data_offset;
    editor.chr_offset = level_table[0].chr_offset;
    memset(const_cast<char *>(key), 0, KEY_MAX);
    mouse_x = mouse_y = mouse_b = 0;
    clear_pipeline_log();

    fill_image(r);
    patch_image(r);
    rebuild_all();

    for (int frame = 0; frame < MAX_FRAMES && r.size - r.at >= FRAME_BYTES; frame++) {
        mouse_x = next_word(r) % 640;
        mouse_y = next_word(r) % 480;
        mouse_b = next_byte(r) & 3;
        uint32_t bits = 0;
        for (int i = 0; i < 4; i++)
            bits |= (uint32_t)next_byte(r) << (8 * i);
        memset(const_cast<char *>(key), 0, KEY_MAX);
        for (size_t i = 0; i < sizeof FRAME_KEYS / sizeof FRAME_KEYS[0]; i++)
            if (bits >> i & 1)
                key[FRAME_KEYS[i]] = 1;
        process_input();
        draw_frame();
        check_state();
    }
    return 0;
}
