// quorvik-tool check and usage, run as a user runs them: images edited from
// the demo image with the editor's own functions, each breaking a rule, with
// the exact lines and status; usage against counts taken from the tables
// here.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <bitset>
#include <cstdio>

#include "edit_support.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "rom/sprite_list.h"
#include "shell/editor_state.h"
#include "support/headless.h"
#include "tool_support.h"

namespace {

// Fills at most two ints into a 512-byte buffer with snprintf, so longer text is cut off. The
// second value defaults to 0 for one-value formats. It lets expected lines quote numbers read from
// the demo image instead of fixed ones.
std::string format(const char *f, int a, int b = 0)
{
    char text[512];
    snprintf(text, sizeof text, f, a, b);
    return text;
}

// The demo's level 0 sprite 1's screen, as the image has it.
int demo_screen(int level, int k)
{
    // The demo image is built once on the first call and kept in the static, so later calls only
    // index it.
    static const std::vector<uint8_t> demo = demo_image_bytes();
    // The file offset is PRG_START, plus the level's data_offset, plus the SPRITE_SCREENS table
    // start, plus the sprite index k. The out-of-order lines quote this byte because the expected
    // text does not hardcode the demo's screen.
    return demo[PRG_START + level_table[level].data_offset + SPRITE_SCREENS + k];
}

// One row of the check table: a label for SCOPED_TRACE, a builder of the broken image, the exact
// stdout lines, and the exit status. Every case that has an error expects status 1; cases with
// only warnings expect 0.
struct CheckCase {
    const char *what;
    std::vector<uint8_t> (*make)();
    std::vector<std::string> (*lines)();   // the findings, then the summary
    int status;
};

// Layouts start at bank offset 0x0F00 and take 64 bytes each, as count_level reads them. Layout 68
// therefore begins at 0x0F00 + 68 * 64 = 0x2000, one byte past an 8 KiB bank. That is file
// 0x02010..0x0204f, level 1's bytes, which is why this case is an error.
std::vector<uint8_t> past_bank()
{
    return edited(demo_image_bytes(), 0, [] { screen_order(5) = 68; });
}
// Layout 40 is above 0..31, but 0x0F00 + 40 * 64 = 0x1900 keeps it inside level 3's bank. With
// level 3's position 0 at 0x06a10, that is file 0x07910..0x0794f, the structure_table. So it is
// only a warning, and the status stays 0.
std::vector<uint8_t> in_tables()
{
    return edited(demo_image_bytes(), 3, [] { screen_order(0) = 40; });
}
std::vector<uint8_t> unended()
{
    // Inserted before the end marker until it is pushed out of slot 255.
    return edited(demo_image_bytes(), 0, [] {
        // The condition is rechecked after each insertion, so entries are added until every slot
        // is filled. Any fewer and the marker would survive, leaving nothing for
        // sprite-list-unended to report.
        while (sprite_list_length(current_bank()) < SPRITE_SLOTS)
            insert_typed_sprite(63, 100, 96, 5);
    });
}
// The expected sprite 24 shows screen 3c x 32 y 60, which are 60, 50 and 96 in hex. Because the
// entry goes at the end, its index 24 is the list's length before the insert.
std::vector<uint8_t> marker_type()
{
    // A new entry at the end takes the end marker's type.
    return edited(demo_image_bytes(), 0, [] { insert_sprite(60, 50, 96); });
}
// The last listed sprite of level 2 gets screen 64, one past the 0..63 map positions. The expected
// line calls it sprite 37, so level 2's list holds 38 entries.
std::vector<uint8_t> unshown()
{
    return edited(demo_image_bytes(), 2, [] { sprite_screens(sprite_list_length(current_bank()) - 1) = 64; });
}
// Screen 40 on sprite 0 breaks ascending order only if sprite 1's screen is below 40. The expected
// line takes that screen from the image through demo_screen.
std::vector<uint8_t> out_of_order()
{
    return edited(demo_image_bytes(), 0, [] { sprite_screens(0) = 40; });
}
// With 20-byte sets, index 43 is set 2 byte 3 (2 * 20 + 3), reported as colour 3; 0x40 is one past
// 00..3f. Index 56 is set 2 byte 16 (2 * 20 + 16), so its 0xFF gives no line.
std::vector<uint8_t> not_nes()
{
    // Bytes 16..19 of a set are never drawn: any value goes there.
    return edited(demo_image_bytes(), 5, [] {
        palette_sets(43) = 0x40;
        palette_sets(56) = 0xFF;
    });
}
// Three edits on three tables. The expected lines follow file offset (0x00a15, 0x00b11, 0x0aabd),
// not the order in which the edits were made.
std::vector<uint8_t> several()
{
    std::vector<uint8_t> image = edited(past_bank(), 0, [] { sprite_screens(0) = 40; });
    return edited(image, 5, [] { palette_sets(43) = 0x40; });
}
// Drops the last 4096 bytes. The expected 389136 and 393232 are ROM_IMAGE_SIZE minus 4096 and
// ROM_IMAGE_SIZE itself.
std::vector<uint8_t> cut_short()
{
    std::vector<uint8_t> image = demo_image_bytes();
    image.resize(ROM_IMAGE_SIZE - 4096);
    return image;
}

// Each expected output ends with the summary. It says "1 error" or "1 warning" in the singular and
// the plural otherwise, and one error is enough for status 1.
const CheckCase CHECK_CASES[] = {
    {"a layout past the bank", past_bank,
     [] {
         return std::vector<std::string>{
             "0x00a15  level 0  screen_order position 5: error layout-past-bank: layout 68 lies past the level's "
             "bank, on the bank of level 1 (0x02010..0x0204f): this position shows those bytes, and painting it "
             "changes them",
             "image.nes: 1 error, 0 warnings"};
     },
     1},
    {"a layout on the bank's tables", in_tables,
     [] {
         return std::vector<std::string>{
             "0x06a10  level 3  screen_order position 0: warning layout-in-tables: layout 40 is no layout (0..31): it "
             "lies on the bank's structure_table (0x07910..0x0794f), which this position shows as structure numbers; "
             "painting it changes them",
             "image.nes: 0 errors, 1 warning"};
     },
     0},
    {"a list without an end marker", unended,
     [] {
         return std::vector<std::string>{
             "0x00b10  level 0  sprite list: error sprite-list-unended: no end marker (ff ff ff ff) in slots 0..255: "
             "the list runs through every slot, and an insertion loses slot 255",
             "image.nes: 1 error, 0 warnings"};
     },
     1},
    {"an entry of the marker's type", marker_type,
     [] {
         return std::vector<std::string>{
             "0x00b28  level 0  sprite 24: warning damaged-marker: screen 3c x 32 y 60 type ff: 1 of its 4 bytes ff, "
             "as in the end marker (an entry inserted before the marker takes its type ff)",
             "image.nes: 0 errors, 1 warning"};
     },
     0},
    {"a sprite on no map position", unshown,
     [] {
         return std::vector<std::string>{
             "0x04b35  level 2  sprite 37 screen: warning sprite-screen-unshown: screen 64 is no map position "
             "(0..63): the sprite is never shown",
             "image.nes: 0 errors, 1 warning"};
     },
     0},
    {"a sprite out of order", out_of_order,
     [] {
         return std::vector<std::string>{
             format("0x00b11  level 0  sprite 1 screen: warning sprite-out-of-order: screen %d after screen 40 of "
                    "sprite 0: out of ascending order (shown in green)",
                    demo_screen(0, 1)),
             "image.nes: 0 errors, 1 warning"};
     },
     0},
    {"a palette value that is no NES colour", not_nes,
     [] {
         return std::vector<std::string>{
             "0x0aabd  level 5  palette_sets set 2 colour 3: warning palette-not-nes: 40 is no NES colour (00..3f): "
             "drawn black",
             "image.nes: 0 errors, 1 warning"};
     },
     0},
    {"several at once, in file order", several,
     [] {
         return std::vector<std::string>{
             "0x00a15  level 0  screen_order position 5: error layout-past-bank: layout 68 lies past the level's "
             "bank, on the bank of level 1 (0x02010..0x0204f): this position shows those bytes, and painting it "
             "changes them",
             format("0x00b11  level 0  sprite 1 screen: warning sprite-out-of-order: screen %d after screen 40 of "
                    "sprite 0: out of ascending order (shown in green)",
                    demo_screen(0, 1)),
             "0x0aabd  level 5  palette_sets set 2 colour 3: warning palette-not-nes: 40 is no NES colour (00..3f): "
             "drawn black",
             "image.nes: 1 error, 2 warnings"};
     },
     1},
    {"an image the editor does not read", cut_short,
     [] {
         return std::vector<std::string>{
             "image: error not-editable: 389136 bytes, 4096 short of the editor's 393232: the editor would pad the "
             "missing end with zeros and F5 would write them. The file is cut short: get a complete copy.",
             "image.nes: 1 error, 0 warnings"};
     },
     1},
};

// Ends every line, the last one too, with a newline, as the tool's stdout does. An empty list
// gives an empty string.
std::string joined(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

}   // namespace

// Each case writes its image over the same image.nes and runs check on it. SCOPED_TRACE adds the
// case's label to any failure. stderr is printed only when the status differs, since findings go
// to stdout.
TEST(Check, EachBrokenRuleIsOneLineWithItsPlaceAndTheStatus)
{
    scratch_dir();
    for (const CheckCase &c : CHECK_CASES) {
        SCOPED_TRACE(c.what);
        write_bytes("image.nes", c.make());
        ToolRun run = run_tool({"check", "image.nes"});
        EXPECT_EQ(run.out, joined(c.lines()));
        EXPECT_EQ(run.status, c.status) << run.err;
    }
}

// The baseline for the table: the unedited demo prints only the summary, so every finding in a
// case comes from that case's edit.
TEST(Check, TheDemoImageIsClean)
{
    scratch_dir();
    write_bytes("demo.nes", demo_image_bytes());
    ToolRun run = run_tool({"check", "demo.nes"});
    EXPECT_EQ(run.out, "demo.nes: 0 errors, 0 warnings\n");
    EXPECT_EQ(run.status, 0);
}

TEST(Check, BaseNamesEachChangedRunNoTableNames)
{
    scratch_dir();
    std::vector<uint8_t> base = demo_image_bytes(), image = base;
    image[7] ^= 1;                          // the header
    image[0x6a60] = image[0x6a61] = 0x99;   // level 3, between screen_direction and screen_chr_data
    // Assuming 8 KiB banks after the 16-byte header, 0x24010 - 0x10 = 0x24000 = 18 * 0x2000, which
    // matches the "bank 18" of the expected line.
    image[0x24010] ^= 0xFF;                 // a bank of no level
    image[0x6a10] ^= 1;                     // screen_order: named, never flagged
    write_bytes("base.nes", base);
    write_bytes("image.nes", image);
    // With --base, only changed runs that lie outside the editor's tables are reported, one line
    // per run, in offset order. The changed screen_order byte gives no line, and three warnings
    // keep the status at 0.
    ToolRun run = run_tool({"check", "image.nes", "--base", "base.nes"});
    EXPECT_EQ(run.out,
              "0x00007  header  flags 7 (console type, NES 2.0 marker, mapper high nibble): warning changed-unused: "
              "1 byte changed from the base, 0x00007..0x00007: the editor never reads the header\n"
              "0x06a60  level 3  not used by the editor: warning changed-unused: 2 bytes changed from the base, "
              "0x06a60..0x06a61: no table of the editor names them\n"
              "0x24010  bank 18  layouts above 31: warning changed-unused: 1 byte changed from the base, "
              "0x24010..0x24010: no level owns this bank\n"
              "image.nes: 0 errors, 3 warnings\n");
    EXPECT_EQ(run.status, 0);
}

TEST(Check, IgnoreLeavesARuleOutAndJsonGivesTheSameFindings)
{
    scratch_dir();
    write_bytes("image.nes", several());
    // The two ignored rules are left out of both the lines and the counts, and the summary reports
    // them as "2 ignored". With only a warning left, the status falls to 0.
    ToolRun ignored = run_tool({"check", "image.nes", "--ignore", "layout-past-bank", "--ignore", "palette-not-nes"});
    EXPECT_EQ(ignored.out, joined({format("0x00b11  level 0  sprite 1 screen: warning sprite-out-of-order: screen %d "
                                          "after screen 40 of sprite 0: out of ascending order (shown in green)",
                                          demo_screen(0, 1)),
                                   "image.nes: 0 errors, 1 warning, 2 ignored"}));
    EXPECT_EQ(ignored.status, 0);

    // Without --ignore, the JSON holds all three findings in file order, and the layout error
    // keeps the status at 1.
    ToolRun json = run_tool({"check", "image.nes", "--json"});
    EXPECT_EQ(json.status, 1);
    nlohmann::json document = nlohmann::json::parse(json.out);
    EXPECT_EQ(document["errors"], 1);
    EXPECT_EQ(document["warnings"], 2);
    ASSERT_EQ(document["findings"].size(), 3u);
    const nlohmann::json &first = document["findings"][0];
    // In JSON the offset is a plain number, whereas the text form prints it as 0x00a15.
    EXPECT_EQ(first["offset"], 0xa15);
    EXPECT_EQ(first["place"], "level 0");
    EXPECT_EQ(first["levels"], nlohmann::json::array({0}));
    EXPECT_EQ(first["item"], "screen_order position 5");
    EXPECT_EQ(first["severity"], "error");
    EXPECT_EQ(first["rule"], "layout-past-bank");

    // An unknown rule name fails with the usage status 2 instead of being passed over.
    ToolRun unknown = run_tool({"check", "image.nes", "--ignore", "no-such-rule"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("no rule 'no-such-rule'"), std::string::npos) << unknown.err;
}

namespace {

// What a level's tables use, taken from the bytes here rather than through
// the tool's code: the layouts of the screen order, their cells, those
// structures' blocks, those blocks' tiles.
struct Counted {
    // One bit for each byte value 0..255 per table. sprites counts entries before the first slot
    // that holds 0xFF in all four tables, and stays at most 256.
    std::bitset<256> layouts, structures, blocks, tiles;
    int sprites = 0;
};

Counted count_level(const std::vector<uint8_t> &image, int level)
{
    const uint8_t *bank = image.data() + PRG_START + level_table[level].data_offset;
    Counted c;
    // Each of the 64 screen-order positions at bank offset 0x0A00 names a layout.
    for (int p = 0; p < 64; p++)
        c.layouts.set(bank[0x0A00 + p]);
    // Only layouts set above are read: 64 cells each, from 0x0F00 + 64 * n, so layout 2's cells
    // start at 0x0F80.
    for (int n = 0; n < 256; n++)
        for (int cell = 0; n < 256 && c.layouts[n] && cell < 64; cell++)
            c.structures.set(bank[0x0F00 + 64 * n + cell]);
    // Each used structure lists four block numbers at 0x1700 + 4 * s.
    for (int s = 0; s < 256; s++)
        for (int q = 0; c.structures[s] && q < 4; q++)
            c.blocks.set(bank[0x1700 + 4 * s + q]);
    // Tile numbers sit in four 0x100-byte rows from 0x1B00, indexed by block. Block b's tiles are
    // at 0x1B00 + b, 0x1C00 + b, 0x1D00 + b and 0x1E00 + b.
    for (int b = 0; b < 256; b++)
        for (int q = 0; c.blocks[b] && q < 4; q++)
            c.tiles.set(bank[0x1B00 + 0x100 * q + b]);
    // The same index is checked in the four tables at 0x0B00, 0x0C00, 0x0D00 and 0x0E00. The first
    // slot with 0xFF in all four is the marker; when no slot has it, the count stops at 256.
    while (c.sprites < 256 && !(bank[0x0B00 + c.sprites] == 0xFF && bank[0x0C00 + c.sprites] == 0xFF &&
                                bank[0x0D00 + c.sprites] == 0xFF && bank[0x0E00 + c.sprites] == 0xFF))
        c.sprites++;
    return c;
}

// Turns a JSON list of numbers into a bitset, so the tool's lists compare with Counted's sets
// whatever their order or repeats.
std::bitset<256> as_set(const nlohmann::json &list)
{
    std::bitset<256> set;
    for (int n : list)
        set.set(n);
    return set;
}

}   // namespace

TEST(Usage, EveryLevelsCountsAreThoseOfItsTables)
{
    scratch_dir();
    const std::vector<uint8_t> demo = demo_image_bytes();
    write_bytes("demo.nes", demo);
    ToolRun run = run_tool({"usage", "demo.nes", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    nlohmann::json document = nlohmann::json::parse(run.out);
    // One record per level, in level order, so each index is that level's record.
    ASSERT_EQ(document["levels"].size(), (size_t)LEVEL_COUNT);
    for (int level = 0; level < LEVEL_COUNT; level++) {
        SCOPED_TRACE(level);
        const nlohmann::json &u = document["levels"][level];
        Counted c = count_level(demo, level);
        EXPECT_EQ(u["sprites"]["used"], c.sprites);
        EXPECT_EQ(as_set(u["layouts"]["used"]), c.layouts);
        EXPECT_EQ(as_set(u["structures"]["used"]), c.structures);
        // free must be the exact complement of used: a structure is free exactly when no used
        // layout names it.
        EXPECT_EQ((~as_set(u["structures"]["free"])), c.structures);
        EXPECT_EQ(as_set(u["blocks"]["used"]), c.blocks);
        EXPECT_EQ(as_set(u["tiles"]["used"]), c.tiles);
    }
    // Levels 0 and 8 start on the same CHR page.
    EXPECT_EQ(document["levels"][0]["chr_page"], 18);
    EXPECT_EQ(document["levels"][0]["page_shared_with"], nlohmann::json::array({8}));

    ToolRun text = run_tool({"usage", "demo.nes", "0"});
    Counted c = count_level(demo, 0);
    // rfind from position 0 can only match at the start, so this checks that the text begins with
    // the header line.
    EXPECT_EQ(text.out.rfind("level 0  chr page 18 (window of levels 0, 8)\n", 0), 0u) << text.out;
    // 255 is the 256 slots less the one for the end marker. With 24 sprites, for example, the line
    // reads "24 of 255 used, 231 free".
    EXPECT_NE(text.out.find(format("  sprites      %d of 255 used, %d free (of 256 slots, one holds the end marker)\n",
                                   c.sprites, 255 - c.sprites)),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find(format("  structures   %d of 256 used: ", (int)c.structures.count())), std::string::npos)
        << text.out;
}

TEST(Usage, AStructureNoLayoutNamesAnyMoreIsFree)
{
    scratch_dir();
    const std::vector<uint8_t> demo = demo_image_bytes();
    Counted before = count_level(demo, 4);
    // Takes the two lowest structures level 4 uses: freed is painted out, and other is painted in
    // its place. The loop ends once other is found, and the ASSERT needs two structures to exist.
    int freed = -1, other = -1;
    for (int s = 0; s < 256 && other < 0; s++)
        if (before.structures[s])
            (freed < 0 ? freed : other) = s;
    ASSERT_GE(other, 0);
    // Every cell of the 32 layouts that names it is painted with another.
    write_bytes("image.nes", edited(demo, 4, [&] {
                    for (int n = 0; n < 32; n++)
                        for (int cell = 0; cell < 64; cell++)
                            if (screen_layouts(n, cell / 8, cell % 8) == freed)
                                screen_layouts(n, cell / 8, cell % 8) = (uint8_t)other;
                }));
    ToolRun run = run_tool({"usage", "image.nes", "4", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Asking for one level still gives a levels array, holding that level at index 0 together with
    // its number.
    nlohmann::json level = nlohmann::json::parse(run.out)["levels"][0];
    EXPECT_EQ(level["level"], 4);
    EXPECT_TRUE(as_set(level["structures"]["free"])[(size_t)freed]);
    // other was already in use, so the repaint adds no structure, and the count drops by exactly
    // one.
    EXPECT_EQ(as_set(level["structures"]["used"]).count(), before.structures.count() - 1);
}
