// quorvik-tool diff: every kind of byte named exactly, sizes that differ,
// summary and JSON, and the program's status.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "support/headless.h"
#include "tool/lib/diff.h"
#include "tool/lib/rom_names.h"
#include "tool_support.h"

// The diff of two images as the program writes it.
static std::string diff_text(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, bool summary = false,
                             bool json = false)
{
    scratch_dir();
    write_bytes("a", a);
    write_bytes("b", b);
    // a comes first and is the old image, b the new one; both files are rewritten on each call, so
    // every case is compared from its own pair.
    std::vector<std::string> args = {"diff", "a", "b"};
    if (summary)
        args.push_back("--summary");
    if (json)
        args.push_back("--json");
    // Status, standard output and standard error come back separately, so each can be checked on
    // its own.
    ToolRun run = run_tool(args);
    // Status 0 for identical bytes and 1 for any difference; the callers only pass equal-length
    // pairs, so a byte change is the only way to reach 1 here. A wrong status is reported, and the
    // text is still returned for the caller's own check.
    EXPECT_EQ(run.status, a == b ? 0 : 1) << run.err;
    return run.out;
}

// One single-byte change: the file offset changed and the full line the tool must print for it.
struct ByteCase {
    long offset;
    const char *line;   // the expected line, the old value 12 and the new ab
};

// Level 3's bank begins at file offset 0x6010.
constexpr ByteCase BYTE_CASES[] = {
    {0x00000, "0x00000  header  magic byte 0 (N): 12 -> ab"},
    {0x00004, "0x00004  header  PRG ROM size (16 KiB units): 12 -> ab"},
    {0x0000f, "0x0000f  header  byte 15 (padding; NES 2.0 default expansion device): 12 -> ab"},
    {0x06010, "0x06010  level 3  not used by the editor: 12 -> ab"},
    {0x06a0f, "0x06a0f  level 3  not used by the editor: 12 -> ab"},
    {0x06a10, "0x06a10  level 3  screen_order position 0: 12 -> ab"},
    {0x06a4f, "0x06a4f  level 3  screen_order position 63: 12 -> ab"},
    {0x06a50, "0x06a50  level 3  screen_direction command 0: 12 -> ab"},
    {0x06a5f, "0x06a5f  level 3  screen_direction command 15: 12 -> ab"},
    {0x06a60, "0x06a60  level 3  not used by the editor: 12 -> ab"},
    {0x06a6f, "0x06a6f  level 3  not used by the editor: 12 -> ab"},
    {0x06a70, "0x06a70  level 3  screen_chr_data command 0: 12 -> ab"},
    {0x06a8e, "0x06a8e  level 3  screen_chr_data command 15: 12 -> ab"},
    {0x06a71, "0x06a71  level 3  screen_palette command 0: 12 -> ab"},
    {0x06a8f, "0x06a8f  level 3  screen_palette command 15: 12 -> ab"},
    {0x06a90, "0x06a90  level 3  not used by the editor: 12 -> ab"},
    {0x06a91, "0x06a91  level 3  not used by the editor: 12 -> ab"},
    {0x06a92, "0x06a92  level 3  palette_sets set 0 colour 0: 12 -> ab"},
    {0x06ae1, "0x06ae1  level 3  palette_sets set 3 colour 19: 12 -> ab"},
    {0x06ae2, "0x06ae2  level 3  not used by the editor: 12 -> ab"},
    {0x06b0f, "0x06b0f  level 3  not used by the editor: 12 -> ab"},
    {0x06b10, "0x06b10  level 3  sprite 0 screen: 12 -> ab"},
    {0x06c0f, "0x06c0f  level 3  sprite 255 screen: 12 -> ab"},
    {0x06c10, "0x06c10  level 3  sprite 0 x: 12 -> ab"},
    {0x06d0f, "0x06d0f  level 3  sprite 255 x: 12 -> ab"},
    {0x06d10, "0x06d10  level 3  sprite 0 y: 12 -> ab"},
    {0x06e0f, "0x06e0f  level 3  sprite 255 y: 12 -> ab"},
    {0x06e10, "0x06e10  level 3  sprite 0 type: 12 -> ab"},
    {0x06f0f, "0x06f0f  level 3  sprite 255 type: 12 -> ab"},
    {0x06f10, "0x06f10  level 3  screen_layouts layout 0 row 0 column 0: 12 -> ab"},
    {0x06f63, "0x06f63  level 3  screen_layouts layout 1 row 2 column 3: 12 -> ab"},
    {0x0770f, "0x0770f  level 3  screen_layouts layout 31 row 7 column 7: 12 -> ab"},
    {0x07710, "0x07710  level 3  structure_table structure 0 quadrant 0: 12 -> ab"},
    {0x07b0f, "0x07b0f  level 3  structure_table structure 255 quadrant 3: 12 -> ab"},
    {0x07b10, "0x07b10  level 3  block_table block 0 quadrant 0: 12 -> ab"},
    {0x07c15, "0x07c15  level 3  block_table block 5 quadrant 1: 12 -> ab"},
    {0x07f0f, "0x07f0f  level 3  block_table block 255 quadrant 3: 12 -> ab"},
    {0x07f10, "0x07f10  level 3  block_attr block 0: 12 -> ab"},
    {0x0800f, "0x0800f  level 3  block_attr block 255: 12 -> ab"},
    // Level 16 owns bank 14 (0x1C000), out of level order.
    {0x1ca10, "0x1ca10  level 16  screen_order position 0: 12 -> ab"},
    // No level's bank: reached only by layouts above 31 of levels 15 and 17,
    // then by level 18 up to its last layout byte, then by nobody.
    {0x24010, "0x24010  bank 18  layouts above 31 only (level 15 layout 68 row 0 column 0, "
              "level 17 layout 196 row 0 column 0): 12 -> ab"},
    {0x2af0f, "0x2af0f  bank 21  layouts above 31 only (level 18 layout 255 row 7 column 7): 12 -> ab"},
    {0x2af10, "0x2af10  bank 21  not reached by the editor: 12 -> ab"},
    {0x4000f, "0x4000f  bank 31  not reached by the editor: 12 -> ab"},
    // CHR: page 18 is the start window of levels 0 and 8; pages 0 and 31 of none.
    {0x40010, "0x40010  chr page 0  tile 0 plane 0 row 0 (no level's start window): 12 -> ab"},
    {0x52010, "0x52010  chr page 18  tile 0 plane 0 row 0 (window of levels 0, 8): 12 -> ab"},
    {0x5202b, "0x5202b  chr page 18  tile 1 plane 1 row 3 (window of levels 0, 8): 12 -> ab"},
    {0x5300f, "0x5300f  chr page 18  tile 255 plane 1 row 7 (window of levels 0, 8): 12 -> ab"},
    {0x5d010, "0x5d010  chr page 29  tile 0 plane 0 row 0 (window of level 18): 12 -> ab"},
    {0x6000f, "0x6000f  chr page 31  tile 255 plane 1 row 7 (no level's start window): 12 -> ab"},
    // Both files run on past the image.
    {0x60013, "0x60013  past the image  not read by the editor: 12 -> ab"},
};

// Each table offset is changed alone, and standard output must be exactly its line, so a byte
// named twice, misnamed or joined by another line fails the case.
TEST(ToolDiff, EachSingleByteChangeGivesExactlyItsLine)
{
    // The unedited demo image is the base of every case, and each case copies it afresh.
    std::vector<uint8_t> a = demo_image_bytes();
    for (const ByteCase &c : BYTE_CASES) {
        std::vector<uint8_t> old_image = a, new_image = a;
        // The last case lies past the demo image, so both copies are grown with zero bytes to
        // offset+1: for 0x60013 both become 0x60014 bytes long, equal in size, and the zeros
        // between match, leaving that byte as the only difference.
        if ((size_t)c.offset >= a.size()) {
            old_image.resize((size_t)c.offset + 1);
            new_image.resize((size_t)c.offset + 1);
        }
        // Both values are forced rather than taken from the image, so the expected text can hold
        // the literal 12 -> ab whatever the image holds there.
        old_image[(size_t)c.offset] = 0x12;
        new_image[(size_t)c.offset] = 0xab;
        EXPECT_EQ(diff_text(old_image, new_image), std::string(c.line) + "\n");
    }
}

// The level table names no bank twice, but the names are built for any
// table: two levels on one bank are both named, wherever they are named.
TEST(ToolDiff, ABankSharedByTwoLevelsNamesBoth)
{
    // The fields are a bank offset and a CHR offset, as in level_table's data_offset and
    // chr_offset: levels 0 and 2 share bank 1 (0x2000) and CHR page 18 (0x52010), and level 1 sits
    // on bank 0 with page 17 (0x51010).
    const LevelEntry shared[] = {{0x2000, 0x52010}, {0x0000, 0x51010}, {0x2000, 0x52010}};
    LevelIndex index;
    // Builds the name index from this three-entry table in place of the real one, which is used
    // when no table is given.
    index_levels(index, shared, 3);
    // Layouts are 64 bytes each from bank offset 0xf00, so layout 68 of a level on bank 1 starts
    // at 0x2000 + 0xf00 + 68*64 = 0x4000, where layout 196 of level 1 on bank 0 also lands: bank 2
    // is named with all three.
    struct Case {
        long offset;
        const char *name;
    } cases[] = {
        {PRG_START + 0x2000 + SCREEN_ORDER + 5, "levels 0, 2  screen_order position 5"},
        {PRG_START + 0x2000 + BLOCK_ATTR + 255, "levels 0, 2  block_attr block 255"},
        {PRG_START + 0x4000, "bank 2  layouts above 31 only (level 0 layout 68 row 0 column 0, "
                             "level 1 layout 196 row 0 column 0, level 2 layout 68 row 0 column 0)"},
        {CHR_WINDOW_LOWEST + 18 * CHR_WINDOW_SIZE, "chr page 18  tile 0 plane 0 row 0 (window of levels 0, 2)"},
    };
    for (const Case &c : cases) {
        ByteName name = name_image_byte(index, c.offset);
        // Room for the place and the item, which are written by separate calls and joined by two
        // spaces, as in the program's lines.
        char text[2 * BYTE_NAME_LIMIT];
        char *end = write_byte_place(name, text);
        *end++ = ' ';
        *end++ = ' ';
        // Both writers return the end of their text, and the string is cut from text to end, so no
        // terminating NUL is needed.
        end = write_byte_item(index, c.offset, name, end);
        EXPECT_EQ(std::string(text, end), c.name);
    }
}

TEST(ToolDiff, SummaryCountsPerPlaceAndTable)
{
    std::vector<uint8_t> a = demo_image_bytes(), b = a;
    // The ten offsets fall into seven groups: the header, level 0's unused bytes, its screen_order
    // (three) and its layouts, bank 18, bank 22 and CHR page 18 (two). Xor with 0xff makes each
    // byte differ whatever it held.
    for (long offset : {0x4L, 0xa10L, 0xa11L, 0xa4fL, 0x10L, 0xf10L, 0x52010L, 0x52011L, 0x24010L, 0x2c010L})
        b[(size_t)offset] ^= 0xff;
    // The value the text is written from.
    ImageDiff diff = compare_images({"a", a.data(), a.size()}, {"b", b.data(), b.size()});
    EXPECT_EQ(diff.differing, 10);
    EXPECT_TRUE(diff.differ);
    // next_difference gives the next differing offset from a start, 0x4 from 0. From 0x53000, past
    // the last change at 0x52011, none is left and it returns compared, the end of the common
    // part.
    EXPECT_EQ(next_difference(diff, 0), 0x4u);
    EXPECT_EQ(next_difference(diff, 0x53000), diff.compared);
    LevelIndex index;
    index_levels(index);
    // The groups follow the order of the expected text below, so index 2 is level 0's
    // screen_order, holding 0xa10, 0xa11 and 0xa4f.
    std::vector<DiffGroup> groups = summarise_diff(diff, index);
    ASSERT_EQ(groups.size(), 7u);
    EXPECT_EQ(groups[2].name.table, TABLE_SCREEN_ORDER);
    EXPECT_EQ(groups[2].count, 3);

    EXPECT_EQ(diff_text(a, b, true),
              "header  fields: 1\n"
              "level 0  not used by the editor: 1\n"
              "level 0  screen_order: 3\n"
              "level 0  screen_layouts: 1\n"
              "bank 18  layouts above 31: 1\n"
              "bank 22  not reached by the editor: 1\n"
              "chr page 18  tiles (window of levels 0, 8): 2\n"
              "total: 10 bytes\n");
    // Identical images still print the total line.
    EXPECT_EQ(diff_text(a, a, true), "total: 0 bytes\n");
}

TEST(ToolDiff, JsonHoldsEveryChangeOrTheSummary)
{
    std::vector<uint8_t> a = demo_image_bytes(), b = a;
    // The cast wraps 0xff to 0, so the byte differs whatever the demo image holds.
    b[0xa10] = (uint8_t)(a[0xa10] + 1);
    std::string change = diff_text(a, b, false, true);
    // JSON offsets and values are decimal: 0xa10 is written as 2576.
    char expected[200];
    snprintf(expected, sizeof expected,
             "  \"changes\": [\n    {\"offset\": 2576, \"old\": %d, \"new\": %d, \"place\": \"level 0\", "
             "\"levels\": [0], \"table\": \"screen_order\", \"item\": \"screen_order position 0\"}\n  ],\n",
             a[0xa10], b[0xa10]);
    EXPECT_NE(change.find(expected), std::string::npos) << change;
    // The object ends with the count and then the size flag.
    EXPECT_NE(change.find("\"differing_bytes\": 1,\n  \"sizes_differ\": false\n}\n"), std::string::npos);

    std::string summary = diff_text(a, b, true, true);
    EXPECT_NE(summary.find("  \"summary\": [\n    {\"place\": \"level 0\", \"levels\": [0], \"table\": "
                           "\"screen_order\", \"count\": 1}\n  ],\n"),
              std::string::npos)
        << summary;
    // With --summary the per-byte changes array is left out.
    EXPECT_EQ(summary.find("\"changes\""), std::string::npos);
}

TEST(ToolDiff, SameFilesGiveStatusZeroAndNoOutput)
{
    scratch_dir();
    write_bytes("a.nes", demo_image_bytes());
    write_bytes("b.nes", demo_image_bytes());
    // A file compared with itself must give nothing, just as two equal copies do.
    for (const auto &args : std::vector<std::vector<std::string>>{{"diff", "a.nes", "b.nes"}, {"diff", "a.nes", "a.nes"}}) {
        ToolRun run = run_tool(args);
        EXPECT_EQ(run.status, 0) << args[1];
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
    }
    // The summary always ends with its total.
    ToolRun summary = run_tool({"diff", "--summary", "a.nes", "b.nes"});
    EXPECT_EQ(summary.status, 0);
    EXPECT_EQ(summary.out, "total: 0 bytes\n");
}

TEST(ToolDiff, DifferentFilesGiveStatusOne)
{
    scratch_dir();
    std::vector<uint8_t> a = demo_image_bytes(), b = a;
    // Both bytes are set to known values so the expected line can be written out literally.
    a[0xa10] = 0x03;
    b[0xa10] = 0x04;
    write_bytes("a.nes", a);
    write_bytes("b.nes", b);
    ToolRun run = run_tool({"diff", "a.nes", "b.nes"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "0x00a10  level 0  screen_order position 0: 03 -> 04\n");
    EXPECT_EQ(run.err, "");
}

// Over the common part only, and said on standard error; files that differ
// only in length still differ.
TEST(ToolDiff, SizesThatDifferAreComparedOverTheCommonPart)
{
    scratch_dir();
    std::vector<uint8_t> a = demo_image_bytes(), b = a;
    // Flipping the low bit changes byte 0x20, which lies inside the 4096 bytes still compared
    // after the cut.
    b[0x20] ^= 1;
    b.resize(0x1000);
    write_bytes("a.nes", a);
    write_bytes("b.nes", b);
    ToolRun run = run_tool({"diff", "a.nes", "b.nes"});
    EXPECT_EQ(run.status, 1);
    char line[100];
    snprintf(line, sizeof line, "0x00020  level 0  not used by the editor: %02x -> %02x\n", a[0x20], b[0x20]);
    EXPECT_EQ(run.out, line);
    // 393232 is the demo image's size; the second warning says that b's length is not the editor's
    // image size, yet names still follow the image layout.
    EXPECT_EQ(run.err, "quorvik-tool: warning: a.nes is 393232 bytes and b.nes is 4096 bytes: compared the first "
                       "4096 bytes only\n"
                       "quorvik-tool: warning: the editor's image is 393232 bytes; bytes are named by its layout "
                       "all the same\n");

    // With the change undone, b is a plain 4096-byte prefix of a, so no byte differs and only the
    // lengths do; the order is swapped to make the shorter file the old one.
    b[0x20] = a[0x20];
    write_bytes("b.nes", b);
    ToolRun prefix = run_tool({"diff", "--json", "b.nes", "a.nes"});
    // Status 1 even though no byte in the common part differs.
    EXPECT_EQ(prefix.status, 1);
    EXPECT_NE(prefix.out.find("\"old_size\": 4096,\n  \"new_size\": 393232,\n  \"compared\": 4096,\n"),
              std::string::npos)
        << prefix.out;
    // sizes_differ alone keeps the status at 1.
    EXPECT_NE(prefix.out.find("\"differing_bytes\": 0,\n  \"sizes_differ\": true\n}\n"), std::string::npos);
    // The common part the same, the sizes not: still different, and said.
    ToolRun summary = run_tool({"diff", "--summary", "b.nes", "a.nes"});
    EXPECT_EQ(summary.status, 1);
    EXPECT_EQ(summary.out, "total: 0 bytes\n");
}

// An image and the same dump without its header: said first, then compared
// aligned, so that only real changes show, at the image's offsets.
TEST(ToolDiff, HeaderedAndHeaderlessAreComparedAligned)
{
    scratch_dir();
    std::vector<uint8_t> image = demo_image_bytes();
    // The dump is the image minus its 16-byte iNES header, so dump byte 0xa10-16 lines up with
    // image byte 0xa10.
    std::vector<uint8_t> dump(image.begin() + 16, image.end());
    dump[0xa10 - 16] = (uint8_t)(image[0xa10] + 1);
    write_bytes("image.nes", image);
    write_bytes("dump.bin", dump);
    char line[100];
    snprintf(line, sizeof line, "0x00a10  level 0  screen_order position 0: %02x -> %02x\n", image[0xa10],
             dump[0xa10 - 16]);
    ToolRun run = run_tool({"diff", "image.nes", "dump.bin"});
    EXPECT_EQ(run.status, 1);
    // Offsets are given in the headed image's frame: 0x00a10, not the dump's 0x00a00.
    EXPECT_EQ(run.out, line);
    EXPECT_EQ(run.err, "quorvik-tool: warning: image.nes has an iNES header and dump.bin has none: compared "
                       "aligned, byte 0 of dump.bin with byte 16 of image.nes\n");

    // Either way round; equal contents still differ by the header.
    dump[0xa10 - 16] = image[0xa10];
    // With the byte undone, the two hold the same bytes after the header; the dump is named first,
    // so it is old, and the header is lent to old.
    write_bytes("dump.bin", dump);
    ToolRun same = run_tool({"diff", "--json", "dump.bin", "image.nes"});
    EXPECT_EQ(same.status, 1);
    // The warning's wording follows the argument order.
    EXPECT_NE(same.err.find("dump.bin has no iNES header and image.nes has one"), std::string::npos) << same.err;
    // compared counts the lent header too: 393216 + 16 = 393232.
    EXPECT_NE(same.out.find("\"old_size\": 393216,\n  \"new_size\": 393232,\n  \"compared\": 393232,\n"
                            "  \"header_lent_to\": \"old\",\n"),
              std::string::npos)
        << same.out;
    EXPECT_NE(same.out.find("\"differing_bytes\": 0,\n  \"sizes_differ\": true\n}\n"), std::string::npos);
}

TEST(ToolDiff, UnreadableInputsAndBadArgumentsGiveStatusTwo)
{
    scratch_dir();
    write_bytes("a.nes", demo_image_bytes());
    // A missing file, a folder, one path short, an unknown option and a third path: each must fail
    // with status 2, print nothing on standard output and start its message with the program's
    // name.
    const std::vector<std::vector<std::string>> cases = {
        {"diff", "a.nes", "missing.nes"}, {"diff", "a.nes", "."}, {"diff", "a.nes"},
        {"diff", "--frobnicate", "a.nes", "a.nes"}, {"diff", "a.nes", "a.nes", "extra"},
    };
    for (const auto &args : cases) {
        ToolRun run = run_tool(args);
        // The last argument tells the failing case apart in the message.
        EXPECT_EQ(run.status, 2) << args.back();
        EXPECT_EQ(run.out, "") << args.back();
        // rfind from position 0 can only match at the start, so this checks the prefix.
        EXPECT_EQ(run.err.rfind("quorvik-tool: ", 0), 0u) << run.err;
    }
}

// A full disk is a failure, not a clean diff.
TEST(ToolDiff, AnOutputThatCannotBeWrittenIsAFailure)
{
    std::vector<uint8_t> a = demo_image_bytes(), b = a;
    // With every byte inverted, the tool has a line to write for each byte of the image, and
    // /dev/full fails each write.
    for (uint8_t &byte : b)
        byte ^= 0xff;
    scratch_dir();
    write_bytes("a.nes", a);
    write_bytes("b.nes", b);
    // The shell does the redirection; the tool's path is quoted so that spaces in it survive.
    ToolRun run = run_program("sh", {"-c", std::string("'") + QUORVIK_TOOL + "' diff a.nes b.nes >/dev/full"});
    // A failed write must give 2, the status of an error, not the 1 of a difference found.
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("cannot write the output"), std::string::npos) << run.err;
}
