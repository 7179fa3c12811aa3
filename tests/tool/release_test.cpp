// quorvik-tool release, run as a user runs it on hacks made with the
// editor's own functions: the kit's files, README.txt's checksums against
// the digests computed here, patches that give the hack back, and the
// refusals. The page itself is tested in a browser (tests/release).
#include <gtest/gtest.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>
#include <zlib.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "edit_support.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "rom/sprite_list.h"
#include "support/headless.h"
#include "tool_support.h"

using Bytes = std::vector<uint8_t>;

// Builds lowercase hex with two digits per byte, in order and with no separators. For example, the
// bytes {0x0a, 0xff} give "0aff". The buffer pair has room for the two digits plus the NUL that
// snprintf always writes.
static std::string hex(const uint8_t *bytes, size_t size)
{
    std::string text;
    char pair[3];
    for (size_t i = 0; i < size; i++) {
        snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

// README.txt's CRC32 line of bytes, as an archive's block has it.
static std::string crc_line(const uint8_t *bytes, size_t size)
{
    char crc[16];
    // crc32_z with a starting value of 0 gives the CRC-32 of the whole buffer. %08lx zero-pads it
    // to eight digits, so a CRC with leading zero nibbles still matches README.txt's fixed-width
    // line. The CRLF ends the searched text at the line's end.
    snprintf(crc, sizeof crc, "%08lx", crc32_z(0, bytes, size));
    return std::string("  CRC32:    ") + crc + "\r\n";
}

// Builds README.txt's SHA-1 line followed directly by its SHA-256 line, each ended with CRLF.
// Because the two lines are searched for as one string, the search also checks that they are
// adjacent and in that order.
static std::string sha_lines(const uint8_t *bytes, size_t size)
{
    uint8_t sha1[SHA1_DIGEST_SIZE], sha256[SHA256_DIGEST_SIZE];
    sha1_ctx one;
    sha1_init(&one);
    sha1_update(&one, size, bytes);
    sha1_digest(&one, sizeof sha1, sha1);
    sha256_ctx two;
    sha256_init(&two);
    sha256_update(&two, size, bytes);
    sha256_digest(&two, sizeof sha256, sha256);
    return "  SHA-1:    " + hex(sha1, sizeof sha1) + "\r\n  SHA-256:  " + hex(sha256, sizeof sha256) + "\r\n";
}

// Reads the file's bytes unchanged into a string, so CRLFs and any non-ASCII bytes stay exactly as
// written for the checks below.
static std::string text_of(const std::string &path)
{
    Bytes bytes = read_bytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// README.txt is plain ASCII in lines of at most 79 columns, each ended CRLF.
static void expect_plain_readme(const std::string &text)
{
    // start is the first byte of the current line and number is its 1-based number for messages.
    // Each line ends at a CRLF, and bytes after the last CRLF are never checked as a line; the
    // check after the loop catches them.
    size_t start = 0, number = 1;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2, number++) {
        std::string line = text.substr(start, end - start);
        EXPECT_LE(line.size(), 79u) << "line " << number << ": " << line;
        // The substring lies between two CRLFs, so any LF found inside it is an LF without its CR.
        EXPECT_EQ(line.find('\n'), std::string::npos) << "line " << number << " ends LF alone";
        // Only space through tilde pass, so a tab or a stray CR inside a line fails too.
        for (char c : line)
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "line " << number << ": " << line;
    }
    // After the loop, start is one past the last CRLF, so it equals the size only when the text
    // ends with CRLF. An empty text passes.
    EXPECT_EQ(start, text.size()) << "the text does not end with CRLF";
}

// Describes one hack made by a single editor edit on one level, together with what the kit and
// README.txt must then show for it.
struct HackCase {
    const char *what;
    int level;
    // edited() applies this to the demo image for the case's level to produce the hack.
    Edit edit;
    const char *changes;                    // README.txt's line of the level's changes
    std::vector<std::string> pictures;      // some of the kit's pictures
    const char *check;                      // check's words
};

TEST(Release, EachKindOfHackGivesItsKit)
{
    const Bytes demo = demo_image_bytes();
    // Only the last case, a screen_order change, expects check to report a warning. Every other
    // case expects a clean check.
    const HackCase cases[] = {
        {"a map cell", 3, [] { screen_layouts(3, 2, 3) ^= 1; }, "level 3: 1 map cell",
         {"pictures/level-03.png", "pictures/screens/level-03-position-00-before.png",
          "pictures/screens/level-03-position-32-after.png"},
         "no errors, no warnings"},
        {"a tile", 5, [] { rom.bytes[level_table[5].chr_offset + 16 * 7 + 2] ^= 0x81; }, "level 5: 1 tile",
         {"pictures/chr-16.png"}, "no errors, no warnings"},
        {"a sprite moved", 0, [] { sprite_xs(2) += 16; }, "level 0: 1 sprite moved",
         {"pictures/level-00.png"}, "no errors, no warnings"},
        {"a palette colour", 2, [] { palette_sets(1) = 0x21; }, "level 2: 1 palette colour",
         {"pictures/level-02.png"}, "no errors, no warnings"},
        {"a layout on the tables", 4, [] { screen_order(5) = 40; }, "level 4: 1 map position",
         {"pictures/level-04.png"}, "0 errors and 1 warning"},
    };
    // Each case calls scratch_dir() before writing, so that case's clean.nes, hack.nes and kit/
    // are its own. Release refuses an -o folder that already holds files unless --force is given,
    // as RefusalsWriteNothing shows.
    for (const HackCase &c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir();
        const Bytes hack = edited(demo, c.level, c.edit);
        write_bytes("clean.nes", demo);
        write_bytes("hack.nes", hack);
        ToolRun run = run_tool({"release", "clean.nes", "hack.nes", "-o", "kit", "--title", "Test hack"});
        ASSERT_EQ(run.status, 0) << run.err;
        // The message lists the fixed files first and ends in "and ", so the search matches it
        // whatever follows.
        EXPECT_NE(run.out.find("kit: hack.bps, hack.ips, README.txt, index.html and "), std::string::npos) << run.out;
        for (const char *file : {"hack.bps", "hack.ips", "README.txt", "index.html"})
            EXPECT_TRUE(file_exists(std::string("kit/") + file)) << file;
        // A readable PNG with a positive width shows that each named picture was written and
        // decodes.
        for (const std::string &picture : c.pictures)
            EXPECT_GT(read_png("kit/" + picture).width, 0) << picture;

        const std::string readme = text_of("kit/README.txt");
        expect_plain_readme(readme);
        // Each image's checksums must appear twice: once over the whole file and once over the
        // file without its first 16 bytes, the header.
        for (const Bytes *image : {&demo, &hack}) {
            EXPECT_NE(readme.find(crc_line(image->data(), image->size())), std::string::npos);
            EXPECT_NE(readme.find(sha_lines(image->data(), image->size())), std::string::npos);
            EXPECT_NE(readme.find(crc_line(image->data() + 16, image->size() - 16)), std::string::npos);
            EXPECT_NE(readme.find(sha_lines(image->data() + 16, image->size() - 16)), std::string::npos);
        }
        // Adding CRLF to the search makes it match a whole line ending, so "1 map cell" cannot be
        // matched as the start of a longer count.
        EXPECT_NE(readme.find(std::string(c.changes) + "\r\n"), std::string::npos) << readme;
        EXPECT_NE(readme.find(c.check), std::string::npos) << readme;

        // Either patch gives the hack back from the clean image.
        for (const char *patch : {"kit/hack.bps", "kit/hack.ips"}) {
            // --force lets the second patch's run replace the applied.nes left by the first.
            ASSERT_EQ(run_tool({"patch", "apply", patch, "clean.nes", "-o", "applied.nes", "--force"}).status, 0);
            EXPECT_EQ(read_bytes("applied.nes"), hack) << patch;
        }
    }
}

// The same inputs give the same bytes; a date goes in only when given; the
// names and title are the user's.
TEST(Release, TheSameInputsGiveTheSameKit)
{
    // here is the scratch folder's path, kept so the page can later be shown not to contain it.
    const std::string here = scratch_dir();
    const Bytes demo = demo_image_bytes();
    write_bytes("clean.nes", demo);
    // The file name has a space and a non-ASCII letter; the expected entries below show it
    // becoming the stem "my-hack" for both patches.
    write_bytes("my hack é.nes", edited(demo, 3, [] { screen_layouts(3, 2, 3) ^= 1; }));
    // Two runs on the same inputs, with no --date, go to separate folders so their bytes can be
    // compared file by file.
    ASSERT_EQ(run_tool({"release", "clean.nes", "my hack é.nes", "-o", "one"}).status, 0);
    ASSERT_EQ(run_tool({"release", "clean.nes", "my hack é.nes", "-o", "two"}).status, 0);
    const std::vector<std::string> entries = folder_entries("one");
    EXPECT_EQ(entries, (std::vector<std::string>{"README.txt", "index.html", "my-hack.bps", "my-hack.ips",
                                                 "pictures"}));
    for (const char *name : {"README.txt", "index.html", "my-hack.bps", "my-hack.ips",
                                    "pictures/level-03.png"})
        EXPECT_EQ(read_bytes(std::string("one/") + name), read_bytes(std::string("two/") + name)) << name;
    // The page must not carry the absolute folder it was made in; otherwise kits made in different
    // places would differ.
    EXPECT_EQ(text_of("one/index.html").find(here), std::string::npos);

    ASSERT_EQ(run_tool({"release", "clean.nes", "my hack é.nes", "-o", "dated", "--name", "mine", "--title",
                        "Mine <3", "--date", "2026-12-14"})
                  .status,
              0);
    const std::string readme = text_of("dated/README.txt"), page = text_of("dated/index.html");
    // rfind with position 0 is a starts-with test. The title "Mine <3" is 7 characters, so it is
    // underlined with 7 '=' signs.
    EXPECT_EQ(readme.rfind("Mine <3\r\n=======\r\n", 0), 0u) << readme;
    EXPECT_NE(readme.find("Released 2026-12-14."), std::string::npos);
    // The title's '<' must be escaped in the page's HTML.
    EXPECT_NE(page.find("<title>Mine &lt;3</title>"), std::string::npos);
    EXPECT_NE(page.find("href=\"mine.bps\""), std::string::npos);
    // Without --date, no "Released" line is written at all.
    EXPECT_EQ(text_of("one/README.txt").find("Released"), std::string::npos);
}

TEST(Release, RefusalsWriteNothing)
{
    scratch_dir();
    const Bytes demo = demo_image_bytes();
    write_bytes("clean.nes", demo);
    write_bytes("hack.nes", edited(demo, 3, [] { screen_layouts(3, 2, 3) ^= 1; }));
    // A layout past the bank: check's error.
    write_bytes("broken.nes", edited(demo, 3, [] { screen_order(0) = 70; }));
    // A 1000-byte prefix of the demo image, so it is far too short to be an editable image.
    write_bytes("short.nes", Bytes(demo.begin(), demo.begin() + 1000));
    struct Refusal {
        std::vector<std::string> args;
        int status;
        const char *says;
    };
    // Problems with the images give status 1, while a bad --name or a missing output folder gives
    // status 2.
    const Refusal refusals[] = {
        {{"short.nes", "hack.nes"}, 1, "short.nes: not editable"},
        {{"clean.nes", "short.nes"}, 1, "short.nes: not editable"},
        {{"clean.nes", "clean.nes"}, 1, "nothing to release"},
        {{"clean.nes", "broken.nes"}, 1, "layout-past-bank"},
        {{"clean.nes", "hack.nes", "--name", "../up"}, 2, "--name '../up'"},
        {{"clean.nes", "hack.nes", "-o", "missing/kit"}, 2, "missing"},
    };
    for (const Refusal &r : refusals) {
        std::vector<std::string> args = {"release"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        // "-o kit" is added only when the case gives no -o of its own, so the missing/kit case
        // keeps its own folder.
        if (std::find(args.begin(), args.end(), "-o") == args.end())
            args.insert(args.end(), {"-o", "kit"});
        ToolRun run = run_tool(args);
        EXPECT_EQ(run.status, r.status) << r.says << ": " << run.err;
        EXPECT_NE(run.err.find(r.says), std::string::npos) << run.err;
        // After every refusal the folder holds only the four inputs: no kit folder and no partial
        // file.
        EXPECT_EQ(folder_entries("."), (std::vector<std::string>{"broken.nes", "clean.nes", "hack.nes", "short.nes"}));
    }

    // Despite errors, both texts say so at the top.
    ASSERT_EQ(run_tool({"release", "clean.nes", "broken.nes", "-o", "kit", "--despite-errors"}).status, 0);
    // The blank line before the warning (two CRLFs) places it right after the opening heading.
    EXPECT_NE(text_of("kit/README.txt").find("\r\n\r\nWARNING: quorvik-tool check found 1 error"), std::string::npos);
    EXPECT_NE(text_of("kit/index.html").find("<p class=\"warning\"><strong>Released despite 1 error"),
              std::string::npos);

    // A folder that holds files: refused, then with --force only the kit's
    // own files replaced.
    mkdir("full", 0755);
    // notes.txt is not a kit file, while README.txt is; --force must replace only the second.
    write_bytes("full/notes.txt", {'m', 'i', 'n', 'e'});
    write_bytes("full/README.txt", {'o', 'l', 'd'});
    ToolRun run = run_tool({"release", "clean.nes", "hack.nes", "-o", "full"});
    // The refusal leaves both existing files in place, untouched.
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("holds files already"), std::string::npos) << run.err;
    EXPECT_EQ(folder_entries("full"), (std::vector<std::string>{"README.txt", "notes.txt"}));
    ASSERT_EQ(run_tool({"release", "clean.nes", "hack.nes", "-o", "full", "--force"}).status, 0);
    EXPECT_EQ(read_bytes("full/notes.txt"), (Bytes{'m', 'i', 'n', 'e'}));
    // With --force, README.txt is rewritten while notes.txt keeps its bytes, and the patches are
    // added.
    EXPECT_NE(read_bytes("full/README.txt"), (Bytes{'o', 'l', 'd'}));
    EXPECT_TRUE(file_exists("full/hack.bps"));
}
