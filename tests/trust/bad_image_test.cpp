// Files that are not what the editor expects. Images: empty, one byte, one
// byte short, one byte long. Loading takes what the file holds over the image as
// it stands (zero after start-up) and reads no further than the image's size;
// after that every command must work on what is there without a fault (the
// sanitizer build runs this too).
#include <gtest/gtest.h>
#include <allegro.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "gfx/caches.h"
#include "rom/rom_image.h"
#include "shell/editor_state.h"
#include "support/headless.h"
#include "trust/session.h"

struct BadImage {
    const char *name;
    int size;
    int fill;   // every byte of the file, or -1 for a byte pattern
};

constexpr BadImage BAD_IMAGES[] = {
    {"empty", 0, 0},
    {"one_byte", 1, 0xFF},
    {"one_short_all_ff", ROM_IMAGE_SIZE - 1, 0xFF},
    {"one_short_pattern", ROM_IMAGE_SIZE - 1, -1},
    {"one_long_pattern", ROM_IMAGE_SIZE + 1, -1},
};
static_assert(sizeof BAD_IMAGES / sizeof BAD_IMAGES[0] == 5);

static uint8_t file_byte(const BadImage &image, int k)
{
    return (uint8_t)(image.fill >= 0 ? image.fill : k * 7 + (k >> 8));
}

class BadImages : public ::testing::TestWithParam<BadImage> {};

TEST_P(BadImages, LoadTakesWhatIsThereAndEveryCommandRunsOverIt)
{
    const BadImage &image = GetParam();
    use_depth(15);
    reset_editor();
    scratch_dir();
    static uint8_t bytes[ROM_IMAGE_SIZE + 1];
    for (int k = 0; k < image.size; k++)
        bytes[k] = file_byte(image, k);
    FILE *f = fopen(ROM_FILE_NAME, "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(bytes, 1, (size_t)image.size, f), (size_t)image.size);
    ASSERT_EQ(fclose(f), 0);

    ASSERT_EQ(load_rom(), 0);
    int first_wrong = -1;
    for (int k = 0; k < ROM_IMAGE_SIZE && first_wrong < 0; k++)
        if (rom.bytes[k] != (k < image.size ? file_byte(image, k) : 0))
            first_wrong = k;
    EXPECT_EQ(first_wrong, -1) << "image byte differs from the rule at offset " << first_wrong;

    rebuild_all();
    int frames = run_session(3);
    EXPECT_GT(frames, 500);
    EXPECT_LE(editor.level, LEVEL_COUNT - 1);
    EXPECT_EQ(editor.data_offset, level_table[editor.level].data_offset);
    EXPECT_LE(editor.map_screen, 63);
    EXPECT_LE(editor.command, 15);
}

static std::string case_name(const ::testing::TestParamInfo<BadImage> &param)
{
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Files, BadImages, ::testing::ValuesIn(BAD_IMAGES), case_name);

// cursor.pcx with headers the library's loader would trust into a fault: the
// editor refuses them as a file that cannot be loaded.
struct CursorCase {
    const char *name;
    int xmin, xmax, height, bits, planes, row_bytes, data_bytes;
    bool loads;
};

constexpr CursorCase CURSOR_CASES[] = {
    {"sound_8bit_2x2", 0, 1, 2, 8, 1, 2, 4, true},
    {"sound_24bit_3x1_wide_rows", 0, 2, 1, 8, 3, 8, 24, true},
    {"corners_reversed", 118, 2, 1, 8, 1, 2, 16, false},
    {"huge", 0, 19999, 20000, 8, 3, 20000, 64, false},
    {"rows_past_the_end", 0, 63, 64, 8, 3, 64, 200, false},
    {"rows_shorter_than_width", 0, 15, 4, 8, 1, 8, 64, false},
    {"four_bits", 0, 1, 2, 4, 1, 2, 4, false},
    {"two_planes", 0, 1, 2, 8, 2, 2, 8, false},
};
static_assert(sizeof CURSOR_CASES / sizeof CURSOR_CASES[0] == 8);

class BadCursors : public ::testing::TestWithParam<CursorCase> {};

TEST_P(BadCursors, LoadsOnlyWhatTheFileCanHold)
{
    const CursorCase &c = GetParam();
    use_depth(15);
    scratch_dir();
    // Header, then data bytes below 0xC0 (one pixel each, no runs), then the
    // 256-colour palette block of an 8-bit picture.
    static uint8_t file[128 + 4096 + 769];
    memset(file, 0, sizeof file);
    file[0] = 0x0A;
    file[1] = 5;
    file[2] = 1;
    file[3] = (uint8_t)c.bits;
    file[4] = (uint8_t)c.xmin;
    file[5] = (uint8_t)(c.xmin >> 8);
    file[8] = (uint8_t)c.xmax;
    file[9] = (uint8_t)(c.xmax >> 8);
    file[10] = (uint8_t)(c.height - 1);
    file[11] = (uint8_t)((c.height - 1) >> 8);
    file[65] = (uint8_t)c.planes;
    file[66] = (uint8_t)c.row_bytes;
    file[67] = (uint8_t)(c.row_bytes >> 8);
    int size = 128;
    for (int k = 0; k < c.data_bytes; k++)
        file[size++] = (uint8_t)(k % 0xC0);
    if (c.planes == 1) {
        file[size] = 12;
        size += 769;
    }
    FILE *f = fopen("cursor.pcx", "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(file, 1, (size_t)size, f), (size_t)size);
    ASSERT_EQ(fclose(f), 0);

    EXPECT_EQ(load_cursor(), c.loads);
    if (c.loads) {
        ASSERT_NE(caches.cursor_bitmap, nullptr);
        EXPECT_EQ(caches.cursor_bitmap->w, c.xmax - c.xmin + 1);
        EXPECT_EQ(caches.cursor_bitmap->h, c.height);
        EXPECT_EQ(bitmap_color_depth(caches.cursor_bitmap), 15);
    }
}

static std::string cursor_case_name(const ::testing::TestParamInfo<CursorCase> &param)
{
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Files, BadCursors, ::testing::ValuesIn(CURSOR_CASES), cursor_case_name);
