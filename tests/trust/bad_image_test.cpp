// Images that are not what the editor expects: empty, one byte, one byte
// short, one byte long. Loading takes what the file holds over the image as
// it stands (zero after start-up) and reads no further than the image's size;
// after that every command must work on what is there without a fault (the
// sanitizer build runs this too).
#include <gtest/gtest.h>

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
