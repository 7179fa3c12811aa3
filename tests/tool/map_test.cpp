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
#include "tool/lib/map.h"
#include "tool_support.h"

// Each test's checks of folder_entries(".") rely on this leaving megaman3.nes as the only file in
// the folder.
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
    // The level's data and CHR offsets come from level_table, as for a level change in the editor.
    editor.data_offset = level_table[request.level].data_offset;
    editor.chr_offset = level_table[request.level].chr_offset;
    editor.selected_palette = request.palette_set;
    editor.sprite_mode = request.sprites;
    // Must come after all the state above, so the caches are built for this level, palette set and
    // sprite mode.
    rebuild_all();
}

// Draws position p as the editor does when the map moves there.
static void show_position(int p)
{
    editor.map_screen = (uint8_t)p;
    // render_screens fills caches.screen_bitmaps for position p, which the test reads straight
    // after.
    render_screens(p);
}

static std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> result;
    size_t start = 0;
    // Splits on '\n'. A final newline adds no empty element, but an empty line in between does.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

// `request` is what the tool should draw, and `options` are the arguments that ask for it. The
// first row, with no options, gives the defaults.
struct PictureCase {
    MapRequest request;
    std::vector<std::string> options;
};

TEST(MapPicture, EachScreenIsTheEditorsScreenInExactColours)
{
    const PictureCase cases[] = {
        {{5, 0, false, 8, false, 1}, {}},
        {{14, 2, true, 8, false, 1}, {"--sprites", "--palette-set", "2", "--columns", "8"}},
        {{0, 3, true, 7, false, 1}, {"--columns", "7", "--sprites", "--palette-set", "3"}},
        {{18, 1, false, 1, false, 1}, {"--palette-set", "1", "--columns", "1"}},
        {{9, 0, false, 64, false, 1}, {"--columns", "64"}},
    };
    for (const PictureCase &c : cases) {
        const MapRequest &r = c.request;
        SCOPED_TRACE("level " + std::to_string(r.level) + " columns " + std::to_string(r.columns));
        write_demo_image();
        std::vector<std::string> args = {"map", "megaman3.nes", std::to_string(r.level), "-o", "out.png"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ToolRun run = run_tool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.rfind("out.png: level " + std::to_string(r.level) + ", its 64 screens, ", 0), 0u) << run.out;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(folder_entries("."), (std::vector<std::string>{"megaman3.nes", "out.png"}));
        Picture picture = read_png("out.png");
        // Rows round up: with 7 columns, (64 + 6) / 7 = 10 rows, which is 70 cells, of which 6 are
        // unused.
        int rows = (64 + r.columns - 1) / r.columns;
        ASSERT_EQ(picture.width, r.columns * 256);
        ASSERT_EQ(picture.height, rows * 256);

        enter_level(r);
        // Each set's colours start 20 entries apart in palette_sets.
        int set = r.palette_set * 20;
        for (int p = 0; p < 64; p++) {
            show_position(p);
            BITMAP *screen_bitmap = caches.screen_bitmaps[p];
            // Position p sits at column p % columns, row p / columns. With 7 columns, p = 9 is at
            // (512, 256).
            int x0 = p % r.columns * 256, y0 = p / r.columns * 256;
            int wrong = 0;
            for (int y = 0; y < 256; y++)
                for (int x = 0; x < 256; x++) {
                    const uint8_t *rgb = picture.at(x0 + x, y0 + y);
                    // The PNG pixel goes through makecol at the depth the editor uses, so any
                    // rounding into the device colour matches getpixel exactly.
                    wrong += makecol(rgb[0], rgb[1], rgb[2]) != getpixel(screen_bitmap, x, y);
                }
            EXPECT_EQ(wrong, 0) << "position " << p;

            // A few pixels against the colour table itself: the NES colour of
            // the display colour the editor put there, unrounded.
            if (r.sprites)
                continue;
            for (int k = 0; k < 4; k++) {
                // The sample points shift with p, so each screen checks different pixels; & 255
                // keeps them inside the screen. For k = 0 and p = 0, the point is (37, 11).
                int x = (37 + 71 * k + p) & 255, y = (11 + 59 * k + 3 * p) & 255;
                int device = getpixel(screen_bitmap, x, y);
                int i = 0;
                // Finds which of the 16 display colours the editor drew, and the ASSERT requires
                // it to be one of them.
                while (i < 16 && caches.display_colours[i] != device)
                    i++;
                ASSERT_LT(i, 16);
                int value = palette_sets(set + i);
                const uint8_t *rgb = picture.at(x0 + x, y0 + y);
                int want[3] = {0, 0, 0};
                // A palette value at or past NES_COLOUR_COUNT must come out black.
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
    for (const char *name : {"labels.png", "plain.png"}) {
        std::vector<std::string> args = {"map", "megaman3.nes", std::to_string(level), "-o", name, "--columns", "64"};
        // Only labels.png, which starts with 'l', gets --sprites.
        if (name[0] == 'l')
            args.push_back("--sprites");
        ASSERT_EQ(run_tool(args).status, 0);
    }
    Picture labels = read_png("labels.png"), plain = read_png("plain.png");
    // The editor state is built without sprite mode, since only the sprite table is read.
    enter_level({level, 0, false, 64, false, 1});
    ASSERT_FALSE(is_end_marker(0));
    // In the 64-column picture, the screen alone sets the x offset, and the label starts 8 pixels
    // left of the sprite's X.
    int x0 = sprite_screens(0) * 256 + sprite_xs(0) - 8, y0 = sprite_ys(0);
    // These keep the 8x8 label box inside the sprite's own screen: X - 8 is not negative, and Y +
    // 8 is at most 256.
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
    // The pictures must differ as a whole, not just inside the sampled box.
    EXPECT_NE(labels.rgb, plain.rgb);
}

TEST(MapAll, WritesEveryLevelAsItsOwnMapWould)
{
    write_demo_image();
    mkdir("maps", 0777);
    ToolRun run = run_tool({"map", "megaman3.nes", "--all", "maps"});
    ASSERT_EQ(run.status, 0) << run.err;
    // With the default 8 columns, each level is 8 x 256 = 2048 pixels each way, and only one
    // summary line is printed.
    EXPECT_EQ(run.out + run.err, "maps: level-00.png .. level-18.png, every level's 64 screens, 2048x2048 pixels each\n");
    std::vector<std::string> expected;
    for (int level = 0; level < LEVEL_COUNT; level++) {
        char name[32];
        snprintf(name, sizeof name, "level-%02d.png", level);
        expected.push_back(name);
    }
    // The folder holds exactly the LEVEL_COUNT names, level-00.png to level-18.png, and nothing
    // else.
    EXPECT_EQ(folder_entries("maps"), expected);
    for (int level : {0, 7, 18}) {
        // --force is needed from the second pass on, since one.png then exists. Byte equality
        // shows that --all and a single map write the same file.
        ASSERT_EQ(run_tool({"map", "megaman3.nes", std::to_string(level), "-o", "one.png", "--force"}).status, 0);
        EXPECT_EQ(read_bytes("one.png"), read_bytes("maps/" + expected[(size_t)level])) << level;
    }
    // A second run replaces the pictures only with --force; without, it
    // refuses before it draws anything.
    write_bytes("maps/level-03.png", {1, 2, 3});
    remove("maps/level-05.png");
    // A trailing slash on the folder name must work the same as without it.
    ToolRun again = run_tool({"map", "megaman3.nes", "--all", "maps/"});
    EXPECT_EQ(again.status, 2);
    EXPECT_EQ(again.err, "quorvik-tool: maps/level-00.png: already exists (--force replaces it)\n");
    EXPECT_EQ(read_bytes("maps/level-03.png"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_FALSE(file_exists("maps/level-05.png"));
    ASSERT_EQ(run_tool({"map", "megaman3.nes", "--all", "maps/", "--force"}).status, 0);
    // --force replaced the three-byte file with a real 2048-pixel-wide picture.
    EXPECT_EQ(read_png("maps/level-03.png").width, 8 * 256);
    EXPECT_EQ(folder_entries("maps"), expected);
}

struct BadCase {
    std::vector<std::string> args;
    const char *words;   // in the message
    // Usage errors add a second line with the command's usage.
    bool usage;          // an argument error: the command's usage line follows
};

TEST(MapArguments, BadArgumentsGiveStatusTwoAClearLineAndNoFile)
{
    const BadCase cases[] = {
        {{"megaman3.nes", "19", "-o", "out.png"}, "LEVEL must be a number from 0 to 18, not '19'", true},
        {{"megaman3.nes", "-1", "-o", "out.png"}, "not '-1'", true},
        {{"megaman3.nes", "x", "-o", "out.png"}, "not 'x'", true},
        {{"megaman3.nes", "3x", "-o", "out.png"}, "not '3x'", true},
        {{"megaman3.nes", "3", "-o", "out.png", "--columns", "0"}, "columns must be a number from 1 to 64", true},
        {{"megaman3.nes", "3", "-o", "out.png", "--columns", "65"}, "not '65'", true},
        {{"megaman3.nes", "3", "-o", "out.png", "--palette-set", "4"}, "palette set must be a number from 0 to 3", true},
        {{"megaman3.nes", "3", "-o", "out.png", "--scale", "0"}, "scale must be a number from 1 to 4, not '0'", true},
        {{"megaman3.nes", "3", "-o", "out.png", "--scale", "5"}, "scale must be a number from 1 to 4, not '5'", true},
        {{"megaman3.nes", "3", "-o", "out.png", "--columns"}, "map needs a value after --columns (--columns C)", true},
        {{"megaman3.nes", "3"}, "give LEVEL and -o OUT.png, or --all DIR", true},
        {{"megaman3.nes", "-o", "out.png"}, "give LEVEL", true},
        {{"megaman3.nes", "3", "--all", "."}, "takes neither LEVEL nor -o", true},
        {{"megaman3.nes", "3", "-o", "out.jpg"}, "map: the picture is a PNG; name it OUT.png, not 'out.jpg'", true},
        {{"megaman3.nes", "3", "-o", "out"}, "not 'out'", true},
        {{"megaman3.nes", "3", "-o", "out.png.txt"}, "not 'out.png.txt'", true},
        {{"megaman3.nes", "3", "-o", "folder.png"}, "folder.png: is a folder", false},
        {{"megaman3.nes", "3", "-o", "missing/out.png"}, "missing/out.png: cannot write in missing", false},
        {{"megaman3.nes", "3", "-o", "/proc/out.png"}, "/proc/out.png: cannot write", false},
        {{"old.png", "3", "-o", "old.png", "--force"}, "old.png: is the input old.png", false},
        {{"megaman3.nes", "--all", "missing"}, "missing: no such folder", false},
        {{"megaman3.nes", "--all", "megaman3.nes"}, "megaman3.nes: not a folder", false},
        {{"nothing.nes", "3", "-o", "out.png"}, "nothing.nes: No such file or directory", false},
        {{"folder.png", "3", "-o", "out.png"}, "folder.png: is a folder", false},
        {{"megaman3.nes", "3", "-o", "old.png"}, "old.png: already exists (--force replaces it)", false},
    };
    std::vector<uint8_t> demo = demo_image_bytes();
    const std::vector<uint8_t> old_picture = {1, 2, 3};
    for (const BadCase &c : cases) {
        std::vector<std::string> args = {"map"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.words);
        // Each case starts from the same three entries, so the checks after the run show that
        // nothing was added, changed or removed.
        scratch_dir();
        write_bytes("megaman3.nes", demo);
        write_bytes("old.png", old_picture);
        mkdir("folder.png", 0777);
        ToolRun run = run_tool(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        std::vector<std::string> err = lines(run.err);
        // One line for file errors, two for argument errors.
        ASSERT_EQ(err.size(), c.usage ? 2u : 1u) << run.err;
        // "quorvik-tool map: ..." where the message names the command first.
        EXPECT_TRUE(err[0].rfind("quorvik-tool: ", 0) == 0 || err[0].rfind("quorvik-tool map: ", 0) == 0) << run.err;
        EXPECT_NE(err[0].find(c.words), std::string::npos) << run.err;
        if (c.usage) {
            EXPECT_EQ(err[1].rfind("usage: quorvik-tool map IMAGE [LEVEL] [-o OUT.png] [--all DIR]", 0), 0u) << err[1];
        }
        // The failing run leaves no output picture, partial or whole.
        EXPECT_EQ(folder_entries("."), (std::vector<std::string>{"folder.png", "megaman3.nes", "old.png"}));
        EXPECT_EQ(folder_entries("folder.png"), std::vector<std::string>{});
        EXPECT_EQ(read_bytes("megaman3.nes"), demo);
        EXPECT_EQ(read_bytes("old.png"), old_picture);
    }
}

// Unknown options are refused by the parser, with a usage line after the
// error line.
TEST(MapArguments, UnknownOptionsAreRefused)
{
    // "--sprite" is one letter short of --sprites and is still refused, so options are not matched
    // by prefix.
    for (const char *option : {"--frobnicate", "-x", "--sprite"}) {
        write_demo_image();
        ToolRun run = run_tool({"map", "megaman3.nes", "3", "-o", "out.png", option});
        EXPECT_EQ(run.status, 2) << option;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("quorvik-tool: ", 0), 0u) << run.err;
        EXPECT_NE(lines(run.err)[0].find(option), std::string::npos) << run.err;
        // The refusal comes before any picture is written.
        EXPECT_EQ(folder_entries("."), std::vector<std::string>{"megaman3.nes"});
    }
}

// The default picture is 8 screens to a row, 2048x2048: ImageMagick under
// Debian's default policy (16384 pixels at most each way) reads it whole.
TEST(MapPicture, DefaultPictureOpensInImageMagick)
{
    write_demo_image();
    ASSERT_EQ(run_tool({"map", "megaman3.nes", "3", "-o", "level.png"}).status, 0);
    // With no trailing newline in the format, the output is exactly the three values.
    ToolRun identify = run_program("identify", {"-format", "%w %h %m", "level.png"}, nullptr);
    EXPECT_EQ(identify.status, 0) << identify.err;
    EXPECT_EQ(identify.out, "2048 2048 PNG");
    // convert decodes every pixel: the same ones libpng reads.
    ToolRun convert = run_program("convert", {"level.png", "-depth", "8", "rgb:level.rgb"}, nullptr);
    ASSERT_EQ(convert.status, 0) << convert.err;
    // The raw RGB from convert equals Picture.rgb byte for byte, so that buffer is packed 8-bit
    // RGB in row order.
    EXPECT_EQ(read_bytes("level.rgb"), read_png("level.png").rgb);
}

// --scale K repeats each pixel K x K times; --grid draws each position's
// border and, at its top left, its position and layout numbers (the layout
// in red above 31); the rest of each screen is untouched.
TEST(MapPicture, ScaleAndGridPixels)
{
    const int level = 3, odd_position = 5, odd_layout = 40;
    std::vector<uint8_t> image = demo_image_bytes();
    // The 0x10 skips the header, as in the file. The byte written makes position 5's layout 40,
    // above 31, so only its label should show red.
    image[0x10 + level_table[level].data_offset + 0x0A00 + odd_position] = odd_layout;
    scratch_dir();
    write_bytes("megaman3.nes", image);
    const std::vector<std::vector<std::string>> runs = {
        {"-o", "plain.png"}, {"-o", "big.png", "--scale", "3"}, {"-o", "grid.png", "--grid"},
        {"-o", "both.png", "--grid", "--scale", "2"}};
    for (const auto &options : runs) {
        std::vector<std::string> args = {"map", "megaman3.nes", std::to_string(level)};
        args.insert(args.end(), options.begin(), options.end());
        ToolRun run = run_tool(args);
        ASSERT_EQ(run.status, 0) << run.err;
    }
    Picture plain = read_png("plain.png"), big = read_png("big.png"), grid = read_png("grid.png"),
            both = read_png("both.png");
    ASSERT_EQ(big.width, 3 * 2048);
    ASSERT_EQ(big.height, 3 * 2048);
    ASSERT_EQ(both.width, 2 * 2048);
    int wrong = 0;
    for (int y = 0; y < big.height; y++)
        for (int x = 0; x < big.width; x++)
            wrong += memcmp(big.at(x, y), plain.at(x / 3, y / 3), 3) != 0;
    EXPECT_EQ(wrong, 0);
    wrong = 0;
    for (int y = 0; y < both.height; y++)
        for (int x = 0; x < both.width; x++)
            wrong += memcmp(both.at(x, y), grid.at(x / 2, y / 2), 3) != 0;
    EXPECT_EQ(wrong, 0);

    const uint8_t yellow[3] = {255, 255, 0};
    for (int p = 0; p < 64; p++) {
        SCOPED_TRACE("position " + std::to_string(p));
        // These runs use the default 8 columns.
        int x0 = p % 8 * 256, y0 = p / 8 * 256;
        int border = 0, changed_inside = 0, white = 0, red = 0;
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 256; x++) {
                const uint8_t *g = grid.at(x0 + x, y0 + y);
                // The outer ring of a 256x256 cell has 4 * 256 - 4 = 1020 = 4 * 255 pixels, all of
                // which must be yellow.
                bool edge = x == 0 || y == 0 || x == 255 || y == 255;
                // The label box is 7 characters of 8x8 pixels, starting at (2, 2).
                bool label = x >= 2 && x < 2 + 8 * 7 && y >= 2 && y < 10;
                if (edge)
                    border += memcmp(g, yellow, 3) == 0;
                else if (!label)
                    changed_inside += memcmp(g, plain.at(x0 + x, y0 + y), 3) != 0;
                else {
                    white += g[0] == 255 && g[1] == 255 && g[2] == 255;
                    red += g[0] == 255 && g[1] == 0 && g[2] == 0;
                }
            }
        EXPECT_EQ(border, 4 * 255);
        EXPECT_EQ(changed_inside, 0);
        EXPECT_GT(white, 40);   // "P05 " and more in white
        // Only the position given layout 40 has red in its label.
        EXPECT_EQ(red > 0, p == odd_position);
    }
    // Different numbers, different labels.
    auto label = [&](int p) {
        std::vector<uint8_t> pixels;
        for (int y = 2; y < 10; y++)
            for (int x = 2; x < 58; x++)
                pixels.insert(pixels.end(), grid.at(p % 8 * 256 + x, p / 8 * 256 + y),
                              grid.at(p % 8 * 256 + x, p / 8 * 256 + y) + 3);
        return pixels;
    };
    // Positions 1 and 2 differ in one digit, and 2 and 10 in both digits, so the label must change
    // with the number.
    EXPECT_NE(label(1), label(2));
    EXPECT_NE(label(2), label(10));
}
