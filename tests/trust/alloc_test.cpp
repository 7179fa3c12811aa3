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
#include <sys/stat.h>
#include <unistd.h>

#include "gfx/caches.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "shell/editor_state.h"
#include "support/headless.h"
#include "trust/session.h"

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

// The image in memory as megaman3.nes in a fresh folder.
static void write_image_in_scratch_folder()
{
    scratch_dir();
    FILE *f = fopen(ROM_FILE_NAME, "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(rom.bytes, 1, ROM_IMAGE_SIZE, f), (size_t)ROM_IMAGE_SIZE);
    ASSERT_EQ(fclose(f), 0);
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
    write_image_in_scratch_folder();

    palette_sets(0) ^= 1;
    start_counting();
    frame(0, 0, 0, KEY_F5);
    long first = stop_counting();
    printf("first F5 of the run, backup included: allocations counted: %ld\n", first);
    EXPECT_EQ(first, 0) << "allocating callers:\n" << caller_names();
    EXPECT_EQ(access(BACKUP_FOLDER_NAME, F_OK), 0);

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

// Escape with unsaved edits writes the rescue file after the loop: that
// allocates nothing either, and without edits nothing is written at all.
TEST_F(Allocations, NoneInKeepingUnsavedEdits)
{
    scratch_dir();
    frame(0, 0, 0, KEY_F5);   // the image on disk is the image in memory
    start_counting();
    keep_unsaved_edits();
    long unedited = stop_counting();
    EXPECT_EQ(access(RESCUE_FILE_NAME, F_OK), -1);

    palette_sets(3) ^= 1;
    start_counting();
    keep_unsaved_edits();
    long counted = stop_counting();
    printf("keeping unsaved edits: allocations counted: %ld\n", counted);
    EXPECT_EQ(unedited + counted, 0) << "allocating callers:\n" << caller_names();
    FILE *f = fopen(RESCUE_FILE_NAME, "rb");
    ASSERT_NE(f, nullptr);
    static uint8_t rescued[ROM_IMAGE_SIZE + 1];
    EXPECT_EQ(fread(rescued, 1, sizeof rescued, f), (size_t)ROM_IMAGE_SIZE);
    fclose(f);
    EXPECT_EQ(memcmp(rescued, rom.bytes, ROM_IMAGE_SIZE), 0);
}

// A second hard link makes every save a rewrite in place, each after a whole
// copy of the file that is removed once the rewrite is on disk: that path
// allocates nothing either.
TEST_F(Allocations, NoneInSaveInPlace)
{
    write_image_in_scratch_folder();
    ASSERT_EQ(link(ROM_FILE_NAME, "other-name.nes"), 0);
    prepare_saving();   // start-up work

    start_counting();
    for (int i = 0; i < 10; i++) {
        palette_sets(i) ^= 1;
        frame(0, 0, 0, KEY_F5);
    }
    long counted = stop_counting();
    printf("F5 in place 10 times: allocations counted: %ld\n", counted);
    EXPECT_EQ(counted, 0) << "allocating callers:\n" << caller_names();
    EXPECT_FALSE(rom_differs_from_disk());
    struct stat image, other;
    ASSERT_EQ(stat(ROM_FILE_NAME, &image), 0);
    ASSERT_EQ(stat("other-name.nes", &other), 0);
    EXPECT_EQ(image.st_ino, other.st_ino);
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
