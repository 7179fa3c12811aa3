// The demo image is the fixture of many tests and the image users first see:
// it must keep the shape the editor expects in every level, and the pointer
// must load and draw masked.

#include <gtest/gtest.h>
#include <allegro.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>

#include "demo_image.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "shell/editor_state.h"
#include "support/headless.h"

// Static storage shared by every test in this file; MakeDemo also reuses first as its reference
// build.
static RomImage first, second;

static bool valid_nes_colour(int value)
{
    // Accepts values below 0x40 whose low nibble is under 0x0D, plus 0x0F. For example, 0x2C and
    // 0x0F pass, while 0x1D and 0x40 fail.
    return value < 0x40 && (value == 0x0F || (value & 0x0F) < 0x0D);
}

TEST(DemoImage, SameBytesEveryTimeAndGlobalStateKept)
{
    reset_editor();
    // Seeds a global byte and the offset so the checks below can catch a builder that touches the
    // editor's own image or state.
    rom.bytes[12345] = 0xAB;
    editor.data_offset = 0x6000;
    build_demo_image(first);
    build_demo_image(second);
    EXPECT_EQ(memcmp(first.bytes, second.bytes, sizeof first.bytes), 0);
    EXPECT_EQ(rom.bytes[12345], 0xAB);
    EXPECT_EQ(editor.data_offset, 0x6000);
    EXPECT_EQ(memcmp(first.bytes, "NES\x1a", 4), 0);

    // Passing the global image as the target must give the same bytes and still leave data_offset
    // alone.
    build_demo_image(rom);   // building into the global image itself
    EXPECT_EQ(memcmp(rom.bytes, first.bytes, sizeof first.bytes), 0);
    EXPECT_EQ(editor.data_offset, 0x6000);
}

TEST(DemoImage, EveryLevelHasTheTablesTheEditorUses)
{
    reset_editor();
    build_demo_image(rom);
    for (int level = 0; level < LEVEL_COUNT; level++) {
        SCOPED_TRACE(level);
        // Each pass sets data_offset from the level table before the table reads that follow.
        editor.data_offset = level_table[level].data_offset;

        // All 64 screen-order entries must index one of the 32 layouts.
        for (int p = 0; p < 64; p++)
            ASSERT_LT(screen_order(p), 32);
        // Layouts are not a single structure repeated: sky, ground and more.
        for (int n = 0; n < 32; n++) {
            int distinct = 0;
            // Indexed by structure number, so every screen_layouts value must be below 256.
            bool seen[256] = {};
            for (int r = 0; r < 8; r++)
                for (int j = 0; j < 8; j++)
                    if (!seen[screen_layouts(n, r, j)]) {
                        seen[screen_layouts(n, r, j)] = true;
                        distinct++;
                    }
            // Needs at least three different structures among the 64 cells of the 8×8 layout.
            EXPECT_GE(distinct, 3) << "layout " << n;
        }

        for (int i = 0; i < 80; i++)
            EXPECT_TRUE(valid_nes_colour(palette_sets(i))) << "palette byte " << i;

        // The low two bits of each block attribute pick a subpalette, and each of the four must be
        // used by some block.
        bool subpalette_used[4] = {};
        for (int b = 0; b < 256; b++)
            subpalette_used[block_attr(b) & 3] = true;
        for (int p = 0; p < 4; p++)
            EXPECT_TRUE(subpalette_used[p]) << "subpalette " << p;

        for (int n = 0; n < 16; n++)
            EXPECT_LE(screen_palette(n), 3);

        // A few dozen sprites in screen order, then the end marker.
        int end = 0;
        // The scan stops at 256 even with no marker; end is then 256, which fails the check
        // against 64.
        while (end < 256 && !is_end_marker(end))
            end++;
        EXPECT_GE(end, 20);
        EXPECT_LT(end, 64);
        // Screens may repeat but never go down, so equal neighbours pass.
        for (int k = 1; k < end; k++)
            EXPECT_LE(sprite_screens(k - 1), sprite_screens(k)) << "sprite " << k;
    }
}

TEST(DemoImage, EveryLevelPageHoldsDrawnTiles)
{
    reset_editor();
    build_demo_image(rom);
    for (const LevelEntry &entry : level_table) {
        SCOPED_TRACE(entry.chr_offset);
        const uint8_t *page = rom.bytes + entry.chr_offset;
        // Tile 0 is the first 16 bytes of the page.
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(page[i], 0) << "tile 0 is blank";
        int distinct = 0;
        for (int t = 0; t < 256; t++) {
            bool repeat = false;
            // A tile counts as distinct only if no earlier tile on the page has the same 16 bytes.
            // That is up to 255·256/2 comparisons per page.
            for (int u = 0; u < t && !repeat; u++)
                repeat = memcmp(page + 16 * t, page + 16 * u, 16) == 0;
            distinct += !repeat;
        }
        EXPECT_GE(distinct, 200);
    }
    // Pages shared by no two levels still differ, so a level step shows it.
    EXPECT_NE(memcmp(rom.bytes + level_table[0].chr_offset, rom.bytes + level_table[1].chr_offset,
                     CHR_WINDOW_SIZE), 0);
}

class Pointer : public testing::TestWithParam<int> {};

TEST_P(Pointer, LoadsAndOnlyTheArrowShowsWhenDrawnMasked)
{
    // Runs once for each depth given to INSTANTIATE_TEST_SUITE_P below.
    use_depth(GetParam());
    scratch_dir();
    ASSERT_TRUE(write_cursor_pcx("cursor.pcx"));
    ASSERT_TRUE(load_cursor());
    BITMAP *cursor = caches.cursor_bitmap;
    ASSERT_EQ(cursor->w, 16);
    ASSERT_EQ(cursor->h, 16);

    BITMAP *target = create_bitmap(16, 16);
    // Blue is neither an arrow colour nor the magenta mask, so any non-blue pixel after the blit
    // came from the cursor.
    clear_to_color(target, rgb(0, 0, 255));
    masked_blit(cursor, target, 0, 0, 0, 0, 16, 16);
    EXPECT_EQ(pixel(target, 0, 0), rgb(0, 0, 0));         // the tip's outline
    EXPECT_EQ(pixel(target, 1, 2), rgb(255, 255, 255));   // inside the arrow
    EXPECT_EQ(pixel(target, 15, 0), rgb(0, 0, 255));      // background shows through
    EXPECT_EQ(pixel(target, 15, 15), rgb(0, 0, 255));
    int shown = 0;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            shown += pixel(target, x, y) != rgb(0, 0, 255);
    // More than 40 shown means the arrow drew. Fewer than 128 of the 256 pixels means the magenta
    // was masked out.
    EXPECT_GT(shown, 40);
    EXPECT_LT(shown, 128);
    destroy_bitmap(target);
}

INSTANTIATE_TEST_SUITE_P(Depths, Pointer, testing::Values(15, 16));

// make_demo keeps what is already there unless told otherwise.
TEST(MakeDemo, KeepsAnExistingImageUnlessForced)
{
    std::string dir = scratch_dir();
    std::string tool = MAKE_DEMO_PATH;
    FILE *file = fopen("megaman3.nes", "wb");
    ASSERT_NE(file, nullptr);
    fputs("edited", file);
    fclose(file);

    // The image file already exists, so the run without --force must succeed and leave its 6 bytes
    // untouched.
    ASSERT_EQ(system((tool + " " + dir + " >/dev/null 2>&1").c_str()), 0);
    file = fopen("megaman3.nes", "rb");
    // Zero-filled, so the 6 bytes read form a terminated string for EXPECT_STREQ.
    char text[16] = {};
    ASSERT_EQ(fread(text, 1, sizeof text, file), 6u);
    fclose(file);
    EXPECT_STREQ(text, "edited");
    file = fopen("cursor.pcx", "rb");
    EXPECT_NE(file, nullptr);   // the missing pointer is still written
    if (file)
        fclose(file);

    ASSERT_EQ(system((tool + " --force " + dir + " >/dev/null 2>&1").c_str()), 0);
    file = fopen("megaman3.nes", "rb");
    ASSERT_NE(file, nullptr);
    static RomImage written;
    // A full-size read followed by EOF shows the forced file has exactly the image size, with
    // nothing left from the old one.
    EXPECT_EQ(fread(written.bytes, 1, sizeof written.bytes, file), sizeof written.bytes);
    EXPECT_EQ(fgetc(file), EOF);
    fclose(file);
    build_demo_image(first);
    EXPECT_EQ(memcmp(written.bytes, first.bytes, sizeof first.bytes), 0);

    // A DIR that does not exist must give a nonzero status.
    EXPECT_NE(system((tool + " " + dir + "/absent >/dev/null 2>&1").c_str()), 0);
}

// make_demo's own command line: --help on standard output; a bad line is one
// line saying why, then the usage line, status 2, and nothing written.
TEST(MakeDemo, HelpAndBadCommandLines)
{
    std::string dir = scratch_dir();
    std::string tool = MAKE_DEMO_PATH;
    auto run = [&](const std::string &args, int &status) {
        std::string text;
        // Merges stderr into the pipe, so the expected text covers both streams in the order they
        // were written.
        FILE *pipe = popen((tool + " " + args + " 2>&1").c_str(), "r");
        char buffer[512];
        size_t n;
        while (pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, n);
        int raw = pipe ? pclose(pipe) : -1;
        // Status is -1 when popen failed or the tool did not exit normally.
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return text;
    };
    int status;
    std::string help = run("--help", status);
    EXPECT_EQ(status, 0);
    // rfind with position 0 only matches at the start, so help must begin with the usage line.
    EXPECT_EQ(help.rfind("usage: make_demo [--force] DIR\n", 0), 0u) << help;
    EXPECT_NE(help.find("--force"), std::string::npos);
    const struct {
        std::string args, says;
    } cases[] = {
        {"", "make_demo: needs DIR, the folder to write into\n"},
        {"--frob " + dir, "make_demo: no option '--frob'\n"},
        {dir + " other", "make_demo: takes one DIR only, not 'other'\n"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(run(c.args, status), c.says + "usage: make_demo [--force] DIR\n") << c.args;
        EXPECT_EQ(status, 2) << c.args;
    }
    // The scratch folder is fresh, so any image found here was written by one of the failed runs.
    FILE *file = fopen("megaman3.nes", "rb");
    EXPECT_EQ(file, nullptr);
    if (file)
        fclose(file);
}
