// Counts heap allocations made by the editor after start-up. This binary
// defines malloc, calloc, realloc, the aligned allocators and operator new
// itself, forwarding to the C library's own entry points, so that every
// allocation of the process passes through here: the editor's, the
// library's and the C library's own internal ones.
#include <gtest/gtest.h>
#include <allegro.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <new>
#include <string>
#include <unistd.h>

#include "gfx/caches.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "shell/editor_state.h"
#include "support/headless.h"

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *p, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *p);
}

static bool counting;
static long allocations;

// The first few callers seen while counting, for the message when any are.
constexpr int CALLERS_KEPT = 8;
static void *callers[CALLERS_KEPT];

static void note(void *caller)
{
    if (!counting)
        return;
    if (allocations < CALLERS_KEPT)
        callers[allocations] = caller;
    allocations++;
}

extern "C" {
void *malloc(size_t size)
{
    note(__builtin_return_address(0));
    return __libc_malloc(size);
}
void *calloc(size_t count, size_t size)
{
    note(__builtin_return_address(0));
    return __libc_calloc(count, size);
}
void *realloc(void *p, size_t size)
{
    note(__builtin_return_address(0));
    return __libc_realloc(p, size);
}
void *memalign(size_t alignment, size_t size)
{
    note(__builtin_return_address(0));
    return __libc_memalign(alignment, size);
}
void *aligned_alloc(size_t alignment, size_t size)
{
    note(__builtin_return_address(0));
    return __libc_memalign(alignment, size);
}
int posix_memalign(void **p, size_t alignment, size_t size)
{
    note(__builtin_return_address(0));
    *p = __libc_memalign(alignment, size);
    return *p ? 0 : ENOMEM;
}
void free(void *p) { __libc_free(p); }
}

static void *counted_new(size_t size, void *caller)
{
    note(caller);
    void *p = __libc_malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}
void *operator new(size_t size) { return counted_new(size, __builtin_return_address(0)); }
void *operator new[](size_t size) { return counted_new(size, __builtin_return_address(0)); }
void operator delete(void *p) noexcept { __libc_free(p); }
void operator delete[](void *p) noexcept { __libc_free(p); }
void operator delete(void *p, size_t) noexcept { __libc_free(p); }
void operator delete[](void *p, size_t) noexcept { __libc_free(p); }

static void start_counting()
{
    allocations = 0;
    memset(callers, 0, sizeof callers);
    counting = true;
}

static long stop_counting()
{
    counting = false;
    return allocations;
}

// Names the callers kept, for a failing test's message.
static std::string caller_names()
{
    std::string names;
    for (int i = 0; i < CALLERS_KEPT && i < allocations; i++) {
        Dl_info info{};
        char line[256];
        if (dladdr(callers[i], &info) && info.dli_sname)
            snprintf(line, sizeof line, "  %s (%s)\n", info.dli_sname, info.dli_fname);
        else
            snprintf(line, sizeof line, "  %p (%s)\n", callers[i], info.dli_fname ? info.dli_fname : "?");
        names += line;
    }
    return names;
}

// An image with something in every table: a byte pattern of a small
// generator, and a sprite list of twenty entries on ascending screens.
static void fill_image()
{
    uint32_t state = 12345;
    for (int k = 0; k < ROM_IMAGE_SIZE; k++) {
        state = state * 1103515245u + 12345u;
        rom.bytes[k] = (uint8_t)(state >> 16);
    }
    for (int level = 0; level < LEVEL_COUNT; level++) {
        editor.data_offset = level_table[level].data_offset;
        for (int p = 0; p < 64; p++)
            screen_order(p) = (uint8_t)(p % 40);   // a few layouts past the table too
        for (int k = 0; k < 256; k++) {
            bool used = k < 20;
            sprite_screens(k) = used ? (uint8_t)(k / 2) : 0xFF;
            sprite_xs(k) = used ? (uint8_t)(16 * k) : 0xFF;
            sprite_ys(k) = used ? (uint8_t)(8 * k) : 0xFF;
            sprite_types(k) = used ? (uint8_t)k : 0xFF;
        }
    }
    editor.data_offset = level_table[0].data_offset;
}

// One input: the pointer, its buttons and at most one key, held for
// `frames` frames, then a frame with nothing down so the next click counts.
struct Step {
    int x, y, buttons, key, frames;
};

constexpr int NO_KEY = 0;

// Every left and right row, every key the editor reads but the three file
// keys, level and window steps both ways, sprite insertion and deletion in
// both modes, and held-shift chains that repeat a click in every frame.
constexpr Step SESSION[] = {
    {20, 20, 1, NO_KEY, 1},  {127, 127, 1, NO_KEY, 1},                    // tile sheet
    {300, 110, 1, NO_KEY, 1}, {600, 165, 2, NO_KEY, 1}, {400, 140, 3, NO_KEY, 1},  // palette panel
    {10, 140, 1, NO_KEY, 1}, {130, 140, 1, NO_KEY, 1},                    // block strip
    {66, 138, 1, NO_KEY, 1}, {78, 138, 1, NO_KEY, 1}, {66, 150, 1, NO_KEY, 1}, {78, 150, 1, NO_KEY, 1},
    {72, 144, 1, NO_KEY, 1},
    {10, 170, 1, NO_KEY, 1}, {280, 170, 1, NO_KEY, 1},                    // structure strip
    {130, 162, 1, NO_KEY, 1}, {158, 190, 1, NO_KEY, 1}, {130, 162, 2, NO_KEY, 1}, {158, 190, 2, NO_KEY, 1},
    {100, 300, 1, NO_KEY, 1}, {500, 300, 1, NO_KEY, 1},                   // previous and next screen
    {300, 300, 1, NO_KEY, 1}, {300, 300, 2, NO_KEY, 1}, {447, 478, 1, NO_KEY, 1},  // current screen
    {240, 140, 1, NO_KEY, 1}, {250, 148, 1, NO_KEY, 1},                   // block attribute boxes
    {400, 207, 1, NO_KEY, 1}, {568, 207, 1, NO_KEY, 1},                   // level arrows
    {304, 60, 1, NO_KEY, 1}, {470, 60, 1, NO_KEY, 1}, {304, 68, 1, NO_KEY, 1}, {470, 76, 1, NO_KEY, 1},
    {304, 84, 1, NO_KEY, 1}, {470, 92, 1, NO_KEY, 1},                     // sprite fields
    {400, 215, 1, NO_KEY, 1}, {568, 215, 1, NO_KEY, 1},                   // map screen line
    {200, 68, 1, NO_KEY, 1}, {200, 68, 2, NO_KEY, 1}, {200, 76, 1, NO_KEY, 1}, {200, 76, 2, NO_KEY, 1},
    {200, 84, 1, NO_KEY, 1}, {200, 92, 1, NO_KEY, 1}, {200, 92, 2, NO_KEY, 1},  // command boxes
    {0, 0, 0, KEY_P, 1}, {0, 0, 0, KEY_X, 1}, {0, 0, 0, KEY_Z, 1}, {0, 0, 0, KEY_A, 1}, {0, 0, 0, KEY_S, 1},
    {0, 0, 0, KEY_RIGHT, 1}, {0, 0, 0, KEY_LEFT, 1}, {0, 0, 0, KEY_W, 1}, {0, 0, 0, KEY_Q, 1},
    {0, 0, 0, KEY_R, 1}, {0, 0, 0, KEY_E, 1}, {0, 0, 0, KEY_F, 1}, {0, 0, 0, KEY_D, 1},
    {0, 0, 0, KEY_1, 1}, {0, 0, 0, KEY_2, 1}, {0, 0, 0, KEY_3, 1}, {0, 0, 0, KEY_4, 1}, {0, 0, 0, KEY_5, 1},
    {0, 0, 0, KEY_6, 1}, {0, 0, 0, KEY_7, 1}, {0, 0, 0, KEY_8, 1}, {0, 0, 0, KEY_9, 1}, {0, 0, 0, KEY_0, 1},
    {0, 0, 0, KEY_F1, 3}, {0, 0, 0, KEY_ESC, 1},
    {300, 300, 1, KEY_INSERT, 1}, {0, 0, 0, KEY_DEL, 1},                  // structure mode
    {0, 0, 0, KEY_SPACE, 1},
    {300, 300, 1, NO_KEY, 1}, {300, 300, 1, KEY_INSERT, 1}, {0, 0, 0, KEY_DEL, 1},  // sprite mode
    {300, 300, 2, NO_KEY, 1},
    {0, 0, 0, KEY_SPACE, 1},
    {250, 250, 1, KEY_LSHIFT, 20}, {300, 110, 1, KEY_LSHIFT, 5},          // held-shift chains
    {70, 140, 1, KEY_LSHIFT, 5}, {150, 170, 2, KEY_LSHIFT, 5},
};
static_assert(sizeof SESSION / sizeof SESSION[0] == 79);

static void frame(int x, int y, int buttons, int held_key)
{
    memset(const_cast<char *>(key), 0, KEY_MAX);
    if (held_key != NO_KEY)
        key[held_key] = 1;
    mouse_x = x;
    mouse_y = y;
    mouse_b = buttons;
    editor_frame();
}

// Runs SESSION `rounds` times and returns the number of frames.
static int run_session(int rounds)
{
    int frames = 0;
    for (int round = 0; round < rounds; round++) {
        for (const Step &step : SESSION) {
            for (int f = 0; f < step.frames; f++, frames++)
                frame(step.x, step.y, step.buttons, step.key);
            frame(step.x, step.y, 0, NO_KEY);
            frames++;
        }
        // A trip to both ends of the level table and the CHR region.
        for (int i = 0; i < 20; i++, frames++)
            frame(0, 0, 0, round % 2 ? KEY_E : KEY_R);
        for (int i = 0; i < 33; i++, frames++)
            frame(0, 0, 0, round % 2 ? KEY_D : KEY_F);
    }
    return frames;
}

class Allocations : public ::testing::Test {
protected:
    void SetUp() override
    {
        use_depth(15);
        reset_editor();
        fill_image();
        rebuild_all();
    }
};

TEST_F(Allocations, NoneOverThousandsOfFramesOfEveryCommand)
{
    RomImage before = rom;
    clear_pipeline_log();
    start_counting();
    int frames = run_session(40);
    long counted = stop_counting();

    printf("frames run: %d, allocations counted: %ld\n", frames, counted);
    EXPECT_EQ(counted, 0) << "allocating callers:\n" << caller_names();
    // The session did edit and rebuild: a run of no-ops would prove nothing.
    EXPECT_GT(frames, 5000);
    EXPECT_NE(memcmp(before.bytes, rom.bytes, ROM_IMAGE_SIZE), 0);
    EXPECT_GT(pipeline_log.count, 40 * 100);
}

TEST_F(Allocations, NoneAtSixteenBitsEither)
{
    use_depth(16);
    reset_editor();
    fill_image();
    rebuild_all();
    start_counting();
    int frames = run_session(2);
    long counted = stop_counting();
    printf("frames run at 16 bits: %d, allocations counted: %ld\n", frames, counted);
    EXPECT_EQ(counted, 0) << "allocating callers:\n" << caller_names();
}

// F4 and F5 go through POSIX open, read, write, rename: nothing is expected
// from them either, on the first save of a run, which also writes the
// backup, nor on later ones.
TEST_F(Allocations, NoneInReloadAndSave)
{
    scratch_dir();
    FILE *f = fopen(ROM_FILE_NAME, "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(rom.bytes, 1, ROM_IMAGE_SIZE, f), (size_t)ROM_IMAGE_SIZE);
    ASSERT_EQ(fclose(f), 0);

    palette_sets(0) ^= 1;
    start_counting();
    frame(0, 0, 0, KEY_F5);
    long first = stop_counting();
    printf("first F5 of the run, backup included: allocations counted: %ld\n", first);
    EXPECT_EQ(first, 0) << "allocating callers:\n" << caller_names();
    EXPECT_EQ(access(BACKUP_FILE_NAME, F_OK), 0);

    start_counting();
    for (int i = 0; i < 20; i++) {
        palette_sets(i) ^= 1;
        frame(0, 0, 0, KEY_F5);
        frame(0, 0, 0, KEY_F4);
    }
    long counted = stop_counting();
    printf("F5 and F4 20 times each: allocations counted: %ld\n", counted);
    EXPECT_EQ(counted, 0) << "allocating callers:\n" << caller_names();
    EXPECT_FALSE(rom_differs_from_disk());
}

// The library's PCX writer allocates for its file buffer; this is measured
// and shown, not held to zero.
TEST_F(Allocations, SnapshotIsMeasured)
{
    scratch_dir();
    frame(0, 0, 0, NO_KEY);
    start_counting();
    frame(0, 0, 0, KEY_F2);
    long counted = stop_counting();
    printf("F2 snapshot: allocations counted: %ld\n%s", counted, caller_names().c_str());
    EXPECT_EQ(access("snapshot.pcx", F_OK), 0);
}
