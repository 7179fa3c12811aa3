// quorvik-tool diff --picture, run as a user runs it: one layout cell, one
// tile and one sprite moved, each outlined where it happened and every other
// pixel map's (or chr export's), the words over each square in the font;
// a level that did not change gets no picture; the text and status of diff stay as they are. Palette files
// for chr export and import.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>
#include <utility>

#include "edit_support.h"
#include "pixels/pixels.h"
#include "rom/chr_tiles.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "support/headless.h"
#include "tool_support.h"

namespace {

constexpr uint8_t MAGENTA[3] = {255, 0, 255};
constexpr int SCREEN = 256, GAP = 16, BAND = 12;

using Pixels = std::set<std::pair<int, int>>;

// The outline of a rectangle, corners included, clipped to a square of side.
void add_outline(Pixels &pixels, int side, int x0, int y0, int x1, int y1)
{
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            if ((x == x0 || x == x1 || y == y0 || y == y1) && x >= 0 && y >= 0 && x < side && y < side)
                pixels.insert({x, y});
}

// The square of side at (left, top) of picture is expected's square at
// (from_x, from_y), but for the outline pixels, which are magenta.
void expect_square(const Picture &picture, int left, int top, const Picture &expected, int from_x, int from_y,
                   int side, const Pixels &outline)
{
    int wrong = 0, not_outlined = 0;
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            const uint8_t *got = picture.at(left + x, top + y);
            if (outline.count({x, y}))
                not_outlined += memcmp(got, MAGENTA, 3) != 0;
            else
                wrong += memcmp(got, expected.at(from_x + x, from_y + y), 3) != 0;
        }
    EXPECT_EQ(wrong, 0) << "pixels that differ from the expected picture";
    EXPECT_EQ(not_outlined, 0) << "outline pixels that are not magenta";
}

// The band above the square at (left, top) holds text in the 8x8 font,
// white on black, two pixels down, from the square's left edge.
void expect_words(const Picture &picture, int left, int top, const std::string &text)
{
    int width = 8 * (int)text.size();
    std::vector<uint8_t> indices((size_t)(8 * width));
    compose_text(text.c_str(), LABEL_WHITE, 0, 0, indices.data(), width, width, 8);
    int wrong = 0;
    for (int y = 0; y < BAND; y++)
        for (int x = 0; x < width; x++) {
            bool glyph = y >= 2 && y < 10 && indices[(size_t)((y - 2) * width + x)] == LABEL_WHITE;
            wrong += *picture.at(left + x, top - BAND + y) != (glyph ? 255 : 0);
        }
    EXPECT_EQ(wrong, 0) << "pixels of '" << text << "' that are not the font's";
}

void write_pair(const std::vector<uint8_t> &old_image, const std::vector<uint8_t> &new_image)
{
    write_bytes("old.nes", old_image);
    write_bytes("new.nes", new_image);
}

// diff --picture into a fresh folder; its text and status as without.
std::vector<std::string> change_pictures()
{
    system("rm -rf pics");
    mkdir("pics", 0777);
    ToolRun plain = run_tool({"diff", "old.nes", "new.nes"});
    ToolRun pictured = run_tool({"diff", "old.nes", "new.nes", "--picture", "pics"});
    EXPECT_EQ(pictured.status, plain.status) << pictured.err;
    EXPECT_EQ(pictured.out, plain.out);
    return folder_entries("pics");
}

// map --sprites of a level of both images, one strip.
void map_both(int level, Picture &old_map, Picture &new_map)
{
    for (const char *name : {"old", "new"})
        ASSERT_EQ(run_tool({"map", std::string(name) + ".nes", std::to_string(level), "-o", std::string(name) + ".png",
                            "--sprites", "--columns", "64", "--force"})
                      .status,
                  0);
    old_map = read_png("old.png");
    new_map = read_png("new.png");
}

}   // namespace

TEST(ChangePicture, ACellEditIsOutlinedOnEachPositionThatShowsIt)
{
    scratch_dir();
    const std::vector<uint8_t> demo = demo_image_bytes();
    // Layout 3 of level 3 stands at map positions 0 and 32.
    write_pair(demo, edited(demo, 3, [] { screen_layouts(3, 2, 3) ^= 1; }));
    ASSERT_EQ(change_pictures(), std::vector<std::string>{"level-03.png"});
    Picture picture = read_png("pics/level-03.png");
    ASSERT_EQ(picture.width, 2 * (2 * SCREEN + GAP) + 2 * GAP);
    ASSERT_EQ(picture.height, BAND + SCREEN);
    Picture old_map, new_map;
    map_both(3, old_map, new_map);
    Pixels cell;
    add_outline(cell, SCREEN, 3 * 32, 2 * 32, 3 * 32 + 31, 2 * 32 + 31);
    const int positions[] = {0, 32};
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(positions[i]);
        int left = i * (2 * SCREEN + 3 * GAP);
        expect_square(picture, left, BAND, old_map, positions[i] * SCREEN, 0, SCREEN, cell);
        expect_square(picture, left + SCREEN + GAP, BAND, new_map, positions[i] * SCREEN, 0, SCREEN, cell);
        expect_words(picture, left, BAND, "position " + std::to_string(positions[i]) + ", before");
        expect_words(picture, left + SCREEN + GAP, BAND, "position " + std::to_string(positions[i]) + ", after");
    }

    // In a palette file's colours: map's pixels in the same colours.
    std::vector<uint8_t> pal(192);
    for (size_t i = 0; i < pal.size(); i++)
        pal[i] = (uint8_t)(i * 7);
    write_bytes("colours.pal", pal);
    mkdir("coloured", 0777);
    ASSERT_EQ(run_tool({"diff", "old.nes", "new.nes", "--picture", "coloured", "--palette-file", "colours.pal"}).status,
              1);
    ASSERT_EQ(run_tool({"map", "new.nes", "3", "-o", "new.png", "--sprites", "--columns", "64", "--force",
                        "--palette-file", "colours.pal"})
                  .status,
              0);
    expect_square(read_png("coloured/level-03.png"), SCREEN + GAP, BAND, read_png("new.png"), 0, 0, SCREEN, cell);
}

TEST(ChangePicture, ATileEditIsOutlinedOnItsPageAndAnUnchangedLevelGetsNoPicture)
{
    scratch_dir();
    const std::vector<uint8_t> demo = demo_image_bytes();
    // Tile 200 of page 18 (levels 0 and 8) is in no block: only the page changes.
    const long tile = chr_page_offset(18) + 200 * CHR_TILE_BYTES;
    std::vector<uint8_t> changed = demo;
    changed[(size_t)tile + 3] ^= 0x3C;
    write_pair(demo, changed);
    ASSERT_EQ(change_pictures(), std::vector<std::string>{"chr.png"});
    Picture picture = read_png("pics/chr.png");
    ASSERT_EQ(picture.width, 2 * 512 + GAP);
    ASSERT_EQ(picture.height, BAND + 512);
    ASSERT_EQ(run_tool({"chr", "export", "old.nes", "--page", "18", "-o", "old.png"}).status, 0);
    ASSERT_EQ(run_tool({"chr", "export", "new.nes", "--page", "18", "-o", "new.png"}).status, 0);
    // Each page pixel four times larger.
    auto larger = [](const Picture &page) {
        Picture big;
        big.width = big.height = 512;
        for (int y = 0; y < 512; y++)
            for (int x = 0; x < 512; x++)
                big.rgb.insert(big.rgb.end(), page.at(x / 4, y / 4), page.at(x / 4, y / 4) + 3);
        return big;
    };
    Pixels outline;
    add_outline(outline, 512, 8 * 32, 12 * 32, 8 * 32 + 31, 12 * 32 + 31);
    expect_square(picture, 0, BAND, larger(read_png("old.png", false)), 0, 0, 512, outline);
    expect_square(picture, 512 + GAP, BAND, larger(read_png("new.png", false)), 0, 0, 512, outline);
    expect_words(picture, 0, BAND, "page 18, before");
    expect_words(picture, 512 + GAP, BAND, "page 18, after");

    // A tile the levels draw: their pictures too, and no other level's.
    changed = demo;
    changed[(size_t)chr_page_offset(18) + 5 * CHR_TILE_BYTES] ^= 0xFF;
    write_pair(demo, changed);
    EXPECT_EQ(change_pictures(), (std::vector<std::string>{"chr.png", "level-00.png", "level-08.png"}));

    // Nothing changed, nothing written.
    write_pair(demo, demo);
    EXPECT_EQ(change_pictures(), std::vector<std::string>{});
}

TEST(ChangePicture, AMovedSpriteIsOutlinedWhereItWasAndWhereItIs)
{
    scratch_dir();
    const std::vector<uint8_t> demo = demo_image_bytes();
    LevelBank bank = level_bank(const_cast<uint8_t *>(demo.data()), 0);
    const int screen = sprite_screens(bank, 2), x = sprite_xs(bank, 2), y = sprite_ys(bank, 2);
    const int width = sprite_types(bank, 2) > 0xF ? 16 : 8;
    ASSERT_GE(x, 8);
    ASSERT_LE(x + 16 - 8 + width, 255);
    write_pair(demo, edited(demo, 0, [] { sprite_xs(2) += 16; }));
    ASSERT_EQ(change_pictures(), std::vector<std::string>{"level-00.png"});
    Picture picture = read_png("pics/level-00.png");
    ASSERT_EQ(picture.width, 2 * SCREEN + GAP);
    ASSERT_EQ(picture.height, BAND + SCREEN);
    Picture old_map, new_map;
    map_both(0, old_map, new_map);
    // One pixel around the label's text; no cell outlined.
    Pixels was, is;
    add_outline(was, SCREEN, x - 8 - 1, y - 1, x - 8 + width, y + 8);
    add_outline(is, SCREEN, x + 16 - 8 - 1, y - 1, x + 16 - 8 + width, y + 8);
    expect_square(picture, 0, BAND, old_map, screen * SCREEN, 0, SCREEN, was);
    expect_square(picture, SCREEN + GAP, BAND, new_map, screen * SCREEN, 0, SCREEN, is);
}

TEST(PaletteFile, BothSizesColourTheExportAndImportBringsItBackAnyOtherSizeIsRefused)
{
    scratch_dir();
    const std::vector<uint8_t> demo = demo_image_bytes();
    write_bytes("demo.nes", demo);
    // Colour v is (v, 2v, 255 - v): every one different.
    std::vector<uint8_t> pal;
    for (int v = 0; v < 64; v++)
        pal.insert(pal.end(), {(uint8_t)v, (uint8_t)(2 * v), (uint8_t)(255 - v)});
    std::vector<uint8_t> emphasis = pal;
    for (int set = 1; set < 8; set++)
        for (int i = 0; i < 192; i++)
            emphasis.push_back((uint8_t)(i * set));
    write_bytes("plain.pal", pal);
    write_bytes("emphasis.pal", emphasis);
    const uint8_t *values = demo.data() + PRG_START + level_table[0].data_offset + PALETTE_SETS;
    for (const char *file : {"plain.pal", "emphasis.pal"}) {
        SCOPED_TRACE(file);
        ToolRun run = run_tool({"chr", "export", "demo.nes", "-o", "page.png", "--palette-file", file, "--force"});
        ASSERT_EQ(run.status, 0) << run.err;
        Picture page = read_png("page.png", false);
        uint8_t pixels[CHR_PICTURE_PIXELS];
        decode_chr_page(demo.data() + chr_page_offset(18), pixels);
        int wrong = 0;
        for (int i = 0; i < CHR_PICTURE_PIXELS; i++) {
            int v = values[pixels[i]];
            const uint8_t *got = page.at(i % 128, i / 128);
            wrong += got[0] != v || got[1] != 2 * v || got[2] != 255 - v;
        }
        EXPECT_EQ(wrong, 0);
        run = run_tool({"chr", "import", "demo.nes", "page.png", "-o", "back.nes", "--palette-file", file, "--force"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(read_bytes("back.nes"), demo);
    }

    write_bytes("odd.pal", std::vector<uint8_t>(191, 7));
    ToolRun refused = run_tool({"chr", "export", "demo.nes", "-o", "odd.png", "--palette-file", "odd.pal"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "quorvik-tool: odd.pal: 191 bytes: a palette file is 192 bytes (64 colours of red, "
                           "green, blue) or 1536 (eight emphasis sets of them)\n");
    EXPECT_FALSE(file_exists("odd.png"));
}

namespace {

// The colour of pixel (x, y) of map position p of level as the drawing
// layers compose it, worked out here from the tables: layout cell,
// structure quadrant, block quadrant, tile pixel, the block's subpalette of
// palette set 0, then table (values of 64 and above black).
const uint8_t *expected_colour(const std::vector<uint8_t> &image, int level, int p, int x, int y,
                               const std::vector<uint8_t> &table)
{
    static const uint8_t black[3] = {0, 0, 0};
    const uint8_t *bank = image.data() + PRG_START + level_table[level].data_offset;
    int layout = bank[SCREEN_ORDER + p];
    int s = bank[SCREEN_LAYOUTS + 64 * layout + 8 * (y / 32) + x / 32];
    int b = bank[STRUCTURE_TABLE + 4 * s + 2 * (y % 32 / 16) + x % 32 / 16];
    int t = bank[BLOCK_TABLE + 0x100 * (2 * (y % 16 / 8) + x % 16 / 8) + b];
    const uint8_t *tile = image.data() + level_table[level].chr_offset + 16 * t;
    int value = 2 * (tile[8 + y % 8] >> (7 - x % 8) & 1) + (tile[y % 8] >> (7 - x % 8) & 1);
    int nes = bank[PALETTE_SETS + 4 * (bank[BLOCK_ATTR + b] & 3) + value];
    return nes < 64 ? &table[(size_t)nes * 3] : black;
}

}   // namespace

TEST(PaletteFile, MapDrawsEachValueInTheFilesColourEvenWhereTheEditorsTableRepeatsOne)
{
    scratch_dir();
    // Colour v is (v, 2v, 255 - v); 0x0F and 0x1D, both black in the
    // editor's table, stand side by side in the set drawn, with 0x40.
    std::vector<uint8_t> pal;
    for (int v = 0; v < 64; v++)
        pal.insert(pal.end(), {(uint8_t)v, (uint8_t)(2 * v), (uint8_t)(255 - v)});
    write_bytes("plain.pal", pal);
    std::vector<uint8_t> image = edited(demo_image_bytes(), 0, [] {
        for (int p = 0; p < 4; p++) {
            palette_sets(4 * p + 1) = 0x1D;
            palette_sets(4 * p + 2) = 0x0F;
            palette_sets(4 * p + 3) = 0x40;
        }
    });
    write_bytes("image.nes", image);
    ASSERT_EQ(run_tool({"map", "image.nes", "0", "-o", "map.png", "--columns", "64", "--palette-file", "plain.pal"})
                  .status,
              0);
    Picture map = read_png("map.png");
    for (int p : {0, 17}) {
        int wrong = 0;
        for (int y = 0; y < SCREEN; y++)
            for (int x = 0; x < SCREEN; x++)
                wrong += memcmp(map.at(p * SCREEN + x, y), expected_colour(image, 0, p, x, y, pal), 3) != 0;
        EXPECT_EQ(wrong, 0) << "position " << p;
    }
    // export's tileset takes the file too; of 1,536 bytes, the first 192.
    std::vector<uint8_t> emphasis = pal;
    emphasis.resize(1536, 0x80);
    write_bytes("emphasis.pal", emphasis);
    mkdir("plain", 0777);
    mkdir("first", 0777);
    mkdir("own", 0777);
    ASSERT_EQ(run_tool({"export", "image.nes", "0", "-o", "plain", "--palette-file", "plain.pal"}).status, 0);
    ASSERT_EQ(run_tool({"export", "image.nes", "0", "-o", "first", "--palette-file", "emphasis.pal"}).status, 0);
    ASSERT_EQ(run_tool({"export", "image.nes", "0", "-o", "own"}).status, 0);
    EXPECT_EQ(read_bytes("plain/structures-00.png"), read_bytes("first/structures-00.png"));
    EXPECT_NE(read_bytes("plain/structures-00.png"), read_bytes("own/structures-00.png"));
}
