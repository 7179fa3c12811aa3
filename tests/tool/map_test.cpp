// map: the pictures read back with libpng hold, screen by screen, what the
// editor draws into screen_bitmaps, in the colour table's exact 8-bit values;
// bad arguments leave no file behind.
#include <gtest/gtest.h>
#include <allegro.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "demo_image.h"
#include "gfx/caches.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "shell/editor_state.h"
#include "support/headless.h"
#include "tool/map.h"
#include "tool_support.h"

static void write_demo_image()
{
    scratch_dir();
    write_bytes("megaman3.nes", demo_image_bytes());
}

// The demo image in the editor at the level, palette set and sprite mode of
// the request, as the editor starts (map position 0, current sprite 0).
static void enter_level(const MapRequest &request)
{
    use_depth(16);
    reset_editor();
    build_demo_image(rom);
    editor.level = (uint8_t)request.level;
    editor.data_offset = level_table[request.level].data_offset;
    editor.chr_offset = level_table[request.level].chr_offset;
    editor.selected_palette = request.palette_set;
    editor.sprite_mode = request.sprites;
    rebuild_all();
}

// Draws position p as the editor does when the map moves there.
static void show_position(int p)
{
    editor.map_screen = (uint8_t)p;
    render_screens(p);
}

static std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> result;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

TEST(MapColours, EveryColourLeadsBackExactlyAtBothDepths)
{
    for (int depth : {15, 16}) {
        use_depth(depth);
        EXPECT_TRUE(build_map_colours()) << depth << " bits per pixel";
    }
}

struct PictureCase {
    MapRequest request;
    std::vector<std::string> options;
};

TEST(MapPicture, EachScreenIsTheEditorsScreenInExactColours)
{
    const PictureCase cases[] = {
        {{5, 0, false, 64}, {}},
        {{14, 2, true, 8}, {"--sprites", "--palette-set", "2", "--columns", "8"}},
        {{0, 3, true, 7}, {"--columns", "7", "--sprites", "--palette-set", "3"}},
        {{18, 1, false, 1}, {"--palette-set", "1", "--columns", "1"}},
    };
    for (const PictureCase &c : cases) {
        const MapRequest &r = c.request;
        SCOPED_TRACE("level " + std::to_string(r.level) + " columns " + std::to_string(r.columns));
        write_demo_image();
        std::vector<std::string> args = {"map", "megaman3.nes", std::to_string(r.level), "-o", "out.png"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ToolRun run = run_tool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out + run.err, "");
        EXPECT_EQ(folder_entries("."), (std::vector<std::string>{"megaman3.nes", "out.png"}));
        Picture picture = read_png("out.png");
        int rows = (64 + r.columns - 1) / r.columns;
        ASSERT_EQ(picture.width, r.columns * 256);
        ASSERT_EQ(picture.height, rows * 256);

        enter_level(r);
        int set = r.palette_set * 20;
        for (int p = 0; p < 64; p++) {
            show_position(p);
            BITMAP *screen_bitmap = caches.screen_bitmaps[p];
            int x0 = p % r.columns * 256, y0 = p / r.columns * 256;
            int wrong = 0;
            for (int y = 0; y < 256; y++)
                for (int x = 0; x < 256; x++) {
                    const uint8_t *rgb = picture.at(x0 + x, y0 + y);
                    wrong += makecol(rgb[0], rgb[1], rgb[2]) != getpixel(screen_bitmap, x, y);
                }
            EXPECT_EQ(wrong, 0) << "position " << p;

            // A few pixels against the colour table itself: the NES colour of
            // the display colour the editor put there, unrounded.
            if (r.sprites)
                continue;
            for (int k = 0; k < 4; k++) {
                int x = (37 + 71 * k + p) & 255, y = (11 + 59 * k + 3 * p) & 255;
                int device = getpixel(screen_bitmap, x, y);
                int i = 0;
                while (i < 16 && caches.display_colours[i] != device)
                    i++;
                ASSERT_LT(i, 16);
                int value = palette_sets(set + i);
                const uint8_t *rgb = picture.at(x0 + x, y0 + y);
                int want[3] = {0, 0, 0};
                if (value < NES_COLOUR_COUNT)
                    want[0] = nes_colour_reds[value], want[1] = nes_colour_greens[value],
                    want[2] = nes_colour_blues[value];
                EXPECT_EQ(rgb[0], want[0]);
                EXPECT_EQ(rgb[1], want[1]);
                EXPECT_EQ(rgb[2], want[2]);
            }
        }
        // Cells past position 63 in the last row are black.
        for (int cell = 64; cell < rows * r.columns; cell++)
            for (int y = 0; y < 256; y += 51)
                for (int x = 0; x < 256; x += 51)
                    EXPECT_EQ(picture.at(cell % r.columns * 256 + x, cell / r.columns * 256 + y)[0] +
                                  picture.at(cell % r.columns * 256 + x, cell / r.columns * 256 + y)[1],
                              0);
    }
}

// The first sprite of a level is the current one as the editor starts: with
// --sprites its type is written in red at (X - 8, Y) of its screen, on black;
// without, nothing red is there.
TEST(MapPicture, SpriteLabelsWhereSpriteModeDrawsThem)
{
    const int level = 2;
    write_demo_image();
    ASSERT_EQ(run_tool({"map", "megaman3.nes", std::to_string(level), "-o", "labels.png", "--sprites"}).status, 0);
    ASSERT_EQ(run_tool({"map", "megaman3.nes", std::to_string(level), "-o", "plain.png"}).status, 0);
    Picture labels = read_png("labels.png"), plain = read_png("plain.png");
    enter_level({level, 0, false, 64});
    ASSERT_FALSE(is_end_marker(0));
    int x0 = sprite_screens(0) * 256 + sprite_xs(0) - 8, y0 = sprite_ys(0);
    ASSERT_GE(sprite_xs(0), 8);
    ASSERT_LE(y0, 248);
    int red = 0, black = 0, red_unlabelled = 0;
    for (int y = y0; y < y0 + 8; y++)
        for (int x = x0; x < x0 + 8; x++) {
            const uint8_t *a = labels.at(x, y), *b = plain.at(x, y);
            red += a[0] == 255 && a[1] == 0 && a[2] == 0;
            black += a[0] == 0 && a[1] == 0 && a[2] == 0;
            red_unlabelled += b[0] == 255 && b[1] == 0 && b[2] == 0;
        }
    EXPECT_GT(red, 0);
    EXPECT_GT(black, 0);
    EXPECT_EQ(red_unlabelled, 0);
    EXPECT_NE(labels.rgb, plain.rgb);
}

TEST(MapAll, WritesEveryLevelAsItsOwnMapWould)
{
    write_demo_image();
    mkdir("maps", 0777);
    ToolRun run = run_tool({"map", "megaman3.nes", "--all", "maps"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
    std::vector<std::string> expected;
    for (int level = 0; level < LEVEL_COUNT; level++) {
        char name[32];
        snprintf(name, sizeof name, "level-%02d.png", level);
        expected.push_back(name);
    }
    EXPECT_EQ(folder_entries("maps"), expected);
    for (int level : {0, 7, 18}) {
        ASSERT_EQ(run_tool({"map", "megaman3.nes", std::to_string(level), "-o", "one.png"}).status, 0);
        EXPECT_EQ(read_bytes("one.png"), read_bytes("maps/" + expected[(size_t)level])) << level;
    }
    // A second run replaces the pictures.
    write_bytes("maps/level-03.png", {1, 2, 3});
    ASSERT_EQ(run_tool({"map", "megaman3.nes", "--all", "maps/"}).status, 0);
    EXPECT_EQ(read_png("maps/level-03.png").width, 64 * 256);
    EXPECT_EQ(folder_entries("maps"), expected);
}

// A short image is drawn over zeros and a long one from its first
// ROM_IMAGE_SIZE bytes, as the editor loads them; either way with a warning.
TEST(MapImageSize, ShortAndLongImagesAreDrawnAsTheEditorReadsThemWithAWarning)
{
    std::vector<uint8_t> demo = demo_image_bytes();
    std::vector<uint8_t> short_image(demo.begin(), demo.begin() + 0x50000);
    std::vector<uint8_t> padded = short_image;
    padded.resize(demo.size(), 0);
    std::vector<uint8_t> long_image = demo;
    long_image.resize(demo.size() + 100, 0xAA);
    struct {
        const std::vector<uint8_t> *file, *as_read;
        const char *words;
    } cases[] = {{&short_image, &padded, "327680 bytes"}, {&long_image, &demo, "393332 bytes"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.words);
        scratch_dir();
        write_bytes("odd.nes", *c.file);
        write_bytes("read.nes", *c.as_read);
        ToolRun odd = run_tool({"map", "odd.nes", "4", "-o", "odd.png"});
        EXPECT_EQ(odd.status, 0);
        EXPECT_EQ(lines(odd.err).size(), 1u) << odd.err;
        EXPECT_NE(odd.err.find("quorvik-tool: warning: odd.nes: "), std::string::npos) << odd.err;
        EXPECT_NE(odd.err.find(c.words), std::string::npos) << odd.err;
        ASSERT_EQ(run_tool({"map", "read.nes", "4", "-o", "read.png"}).status, 0);
        EXPECT_EQ(read_bytes("odd.png"), read_bytes("read.png"));
    }
}

struct BadCase {
    std::vector<std::string> args;
    const char *words;   // in the message
};

TEST(MapArguments, BadArgumentsGiveStatusTwoOneLineAndNoFile)
{
    const BadCase cases[] = {
        {{"megaman3.nes", "19", "-o", "out.png"}, "LEVEL must be a number from 0 to 18, not '19'"},
        {{"megaman3.nes", "-1", "-o", "out.png"}, "not '-1'"},
        {{"megaman3.nes", "x", "-o", "out.png"}, "not 'x'"},
        {{"megaman3.nes", "3x", "-o", "out.png"}, "not '3x'"},
        {{"megaman3.nes", "3", "-o", "out.png", "--columns", "0"}, "columns must be a number from 1 to 64"},
        {{"megaman3.nes", "3", "-o", "out.png", "--columns", "65"}, "not '65'"},
        {{"megaman3.nes", "3", "-o", "out.png", "--palette-set", "4"}, "palette set must be a number from 0 to 3"},
        {{"megaman3.nes", "3"}, "give LEVEL and -o OUT.png, or --all DIR"},
        {{"megaman3.nes", "-o", "out.png"}, "give LEVEL"},
        {{"megaman3.nes", "3", "--all", "."}, "takes neither LEVEL nor -o"},
        {{"megaman3.nes", "3", "-o", "missing/out.png"}, "missing/out.png: cannot write in missing"},
        {{"megaman3.nes", "3", "-o", "/proc/out.png"}, "/proc/out.png: cannot write"},
        {{"megaman3.nes", "3", "-o", "folder"}, "folder: is a folder"},
        {{"megaman3.nes", "3", "-o", "megaman3.nes"}, "megaman3.nes is the image itself"},
        {{"megaman3.nes", "--all", "missing"}, "missing: no such folder"},
        {{"megaman3.nes", "--all", "megaman3.nes"}, "megaman3.nes: not a folder"},
        {{"nothing.nes", "3", "-o", "out.png"}, "nothing.nes: No such file or directory"},
        {{"folder", "3", "-o", "out.png"}, "folder: not a regular file"},
    };
    std::vector<uint8_t> demo = demo_image_bytes();
    for (const BadCase &c : cases) {
        std::vector<std::string> args = {"map"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.words);
        scratch_dir();
        write_bytes("megaman3.nes", demo);
        mkdir("folder", 0777);
        ToolRun run = run_tool(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(lines(run.err).size(), 1u) << run.err;
        EXPECT_EQ(run.err.rfind("quorvik-tool: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
        EXPECT_EQ(folder_entries("."), (std::vector<std::string>{"folder", "megaman3.nes"}));
        EXPECT_EQ(folder_entries("folder"), std::vector<std::string>{});
        EXPECT_EQ(read_bytes("megaman3.nes"), demo);
    }
}

// Unknown options are refused by the parser, with a usage line after the
// error line.
TEST(MapArguments, UnknownOptionsAreRefused)
{
    for (const char *option : {"--frobnicate", "-x", "--sprite"}) {
        write_demo_image();
        ToolRun run = run_tool({"map", "megaman3.nes", "3", "-o", "out.png", option});
        EXPECT_EQ(run.status, 2) << option;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("quorvik-tool: ", 0), 0u) << run.err;
        EXPECT_NE(lines(run.err)[0].find(option), std::string::npos) << run.err;
        EXPECT_EQ(folder_entries("."), std::vector<std::string>{"megaman3.nes"});
    }
}
