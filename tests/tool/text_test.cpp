// quorvik-tool text: each byte of the image in exactly one line that names
// its place, so that one edit changes the one line of its unit; other sizes
// as plain rows; the program's output and status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <sstream>

#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "support/headless.h"
#include "tool/lib/image_text.h"
#include "tool_support.h"

static std::string text_of(const std::vector<uint8_t> &image)
{
    std::string text;
    write_image_text(image.data(), image.size(), text);
    return text;
}

static std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The lines of after that are not at the same place in before (the texts
// have the same number of lines when one unit changed).
static std::vector<std::string> changed_lines(const std::string &before, const std::string &after)
{
    std::vector<std::string> a = lines_of(before), b = lines_of(after), changed;
    EXPECT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
        if (a[i] != b[i])
            changed.push_back(b[i]);
    return changed;
}

struct LineCase {
    long offset;        // file offset set to 0xab
    const char *line;   // the one line that changes, as it then reads
};

// Level 0's bank begins at 0x10, level 3's at 0x6010; bank 18 is no level's.
constexpr long L3 = 0x6010;
const LineCase LINE_CASES[] = {
    {4, "header  PRG ROM size (16 KiB units): ab"},
    {L3 + SCREEN_ORDER + 17, "level 3  screen_order positions 16..31: 10 ab 12 13"},
    {L3 + SCREEN_DIRECTION + 5, "level 3  command 5: direction ab"},
    {L3 + SCREEN_CHR_DATA + 10, "level 3  command 5: direction 55 chr_data ab"},
    {L3 + SCREEN_PALETTE + 10, "palette ab"},
    {L3 + PALETTE_SETS + 20 * 2 + 3, "level 3  palette_sets set 2:"},
    {L3 + SPRITE_XS + 1, "level 3  sprite 1: screen "},
    {L3 + SPRITE_TYPES + 1, "type 0xab"},
    {L3 + SPRITE_YS + 255, "level 3  sprite_ys 240..255 (after the end):"},
    {L3 + SCREEN_LAYOUTS + 64 * 5 + 8 * 2 + 3, "level 3  layout 5 row 2:"},
    {L3 + STRUCTURE_TABLE + 4 * 12 + 1, "level 3  structure 12:"},
    {L3 + BLOCK_TABLE + 0x100 * 2 + 7, "level 3  block 7: tiles"},
    {L3 + BLOCK_ATTR + 7, "level 3  block 7: tiles"},
    {L3 + 0x0A51, "0x06a60  level 3  not used by the editor: 00 ab 00"},
    {L3 + 0x0A80, "0x06a90  level 3  not used by the editor: ab 00 .. .."},
    {0x24010 + 0x22, "0x24030  bank 18: 00 00 ab"},
    {CHR_WINDOW_LOWEST + 18 * 0x1000 + 16 * 5 + 9, "chr page 18 tile 5:"},
    {ROM_IMAGE_SIZE - 1, "chr page 31 tile 255:"},
};

TEST(ImageText, OneEditChangesTheOneLineOfItsUnit)
{
    std::vector<uint8_t> image = demo_image_bytes();
    // Known values where the expected lines show neighbours.
    for (int p = 16; p < 32; p++)
        image[L3 + SCREEN_ORDER + p] = (uint8_t)p;
    image[L3 + SCREEN_DIRECTION + 5] = 0x55;
    for (long t = 0x0A50; t < 0x0A60; t++)
        image[L3 + t] = 0;
    image[L3 + 0x0A80] = image[L3 + 0x0A81] = 0;
    for (long t = 0; t < 0x40; t++)
        image[0x24010 + t] = 0;
    const std::string before = text_of(image);
    for (const LineCase &c : LINE_CASES) {
        std::vector<uint8_t> changed = image;
        changed[c.offset] = 0xab;
        std::vector<std::string> lines = changed_lines(before, text_of(changed));
        ASSERT_EQ(lines.size(), 1u) << std::hex << c.offset;
        EXPECT_NE(lines[0].find(c.line), std::string::npos) << lines[0] << "\nwanted: " << c.line;
    }
}

TEST(ImageText, SpriteListEndsAtTheMarkerAndKeepsTheSlotsBehindIt)
{
    std::vector<uint8_t> image = demo_image_bytes();
    const long bank = 0x10;   // level 0
    for (int k = 0; k < 256; k++) {
        bool entry = k < 2;
        image[bank + SPRITE_SCREENS + k] = entry ? (uint8_t)(3 + k) : 0xFF;
        image[bank + SPRITE_XS + k] = entry ? 0x40 : 0xFF;
        image[bank + SPRITE_YS + k] = entry ? 0x80 : 0xFF;
        image[bank + SPRITE_TYPES + k] = entry ? 0x1a : 0xFF;
    }
    image[bank + SPRITE_TYPES + 9] = 0x77;   // behind the end: ignored by the list, kept in text
    std::string text = text_of(image);
    EXPECT_NE(text.find("level 0  sprite 0: screen 3 x 0x40 y 0x80 type 0x1a\n"
                        "level 0  sprite 1: screen 4 x 0x40 y 0x80 type 0x1a\n"
                        "level 0  sprite 2: end\n"
                        "level 0  sprite_screens 3..15 (after the end):"),
              std::string::npos);
    EXPECT_NE(text.find("level 0  sprite_types 3..15 (after the end): ff ff ff ff ff ff 77 ff"), std::string::npos);
    EXPECT_EQ(text.find("level 0  sprite 3:"), std::string::npos);
}

TEST(ImageText, EveryByteShowsAndTheTextIsStable)
{
    std::vector<uint8_t> image = demo_image_bytes();
    const std::string before = text_of(image);
    EXPECT_EQ(before, text_of(image));
    std::mt19937 random(22);
    for (int i = 0; i < 60; i++) {
        std::vector<uint8_t> changed = image;
        size_t offset = random() % changed.size();
        changed[offset] ^= 0x5a;
        EXPECT_NE(text_of(changed), before) << "offset " << offset;
    }
}

TEST(ImageText, AnotherSizeIsShownAsRows)
{
    std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0xfe};
    EXPECT_EQ(text_of(bytes), "not the editor's image (17 bytes, not 393232): its bytes in rows\n"
                              "0x00000  bytes: 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10\n"
                              "0x00010  bytes: fe\n");
}

TEST(ImageText, ProgramPrintsTheTextWithStatus0)
{
    scratch_dir();
    std::vector<uint8_t> image = demo_image_bytes();
    write_bytes("megaman3.nes", image);
    ToolRun run = run_tool({"text", "megaman3.nes"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, text_of(image));
    run = run_tool({"text", "missing.nes"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("missing.nes"), std::string::npos);
}

// A large file that is no image is written part by part: its text, four
// times its size, is never held whole, so the program's peak memory stays
// below twice the input (held whole it was five times). The parts join:
// every row once, in order, across a part's end.
TEST(ImageText, LargeFileIsWrittenInPartsInLittleMemory)
{
    scratch_dir();
    const size_t size = size_t(64) << 20;
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; i++)
        bytes[i] = (uint8_t)(i * 7 + (i >> 20));
    write_bytes("large.bin", bytes);
    bytes.clear();
    bytes.shrink_to_fit();
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int null_file = open("/dev/null", O_WRONLY);
        dup2(null_file, 1);
        execl(QUORVIK_TOOL, QUORVIK_TOOL, "text", "large.bin", (char *)nullptr);
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#ifndef QUORVIK_INSTRUMENTED
    // The child's peak counts the pages it had from this process when it was
    // forked; in the plain build they are few (the file's bytes above went
    // back to the system). The sanitizers' allocator keeps freed blocks
    // aside instead, so there the figure says nothing of the program's own.
    EXPECT_LT((size_t)usage.ru_maxrss << 10, 2 * size) << "peak KiB " << usage.ru_maxrss;
#endif

    std::vector<uint8_t> small(size_t(5) << 19 | 5);
    for (size_t i = 0; i < small.size(); i++)
        small[i] = (uint8_t)(i >> 4);
    write_bytes("small.bin", small);
    ToolRun run = run_tool({"text", "small.bin"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 1 + (small.size() + 15) / 16);
    EXPECT_EQ(lines[1 + 0x100000 / 16], "0x100000  bytes: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(lines.back(), "0x280000  bytes: 00 00 00 00 00");
}
