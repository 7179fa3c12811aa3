// quorvik-tool info: the verdict and status for images built in code, the
// header decoded, and checksums against the published test vectors.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include "rom/rom_image.h"
#include "support/headless.h"
#include "tool_support.h"

// The first line of text that begins with start.
static std::string line_with(const std::string &text, const std::string &start)
{
    // `at` only finds start at the beginning of a line after the first, because the search string
    // begins with a newline; the beginning of the text itself is tested on the next line.
    size_t at = text.find("\n" + start);
    // rfind(start, 0) == 0 means the text itself begins with start. Otherwise the line begins one
    // past the newline that `at` found. For "size: 3\nverdict: x\n" and "verdict:", at is 7 and
    // from is 8.
    size_t from = text.rfind(start, 0) == 0 ? 0 : at == std::string::npos ? std::string::npos : at + 1;
    // With no such line, a marker string comes back that no expected value equals, so the EXPECT
    // fails and shows what was missing instead of reading out of range.
    if (from == std::string::npos)
        return "(no line " + start + ")";
    // On a last line without a newline, find gives npos and substr clamps the length, so the line
    // runs to the end of the text.
    return text.substr(from, text.find('\n', from) - from);
}

// One row per kind of input file for the loop below, holding the exit status and the lines that
// info must print for it.
struct InfoCase {
    const char *what;
    std::vector<uint8_t> (*make)();   // null: path is checked as it stands
    // In the table: 0 for an editable image, 1 for a readable but not editable file, 2 for a path
    // that cannot be read as a file.
    int status;
    const char *verdict;              // the verdict line, or null for an unreadable file
    // Null here with a verdict means the output must hold no "  - " reason line at all.
    const char *reason;               // a phrase of the first reason
};

static std::vector<uint8_t> demo() { return demo_image_bytes(); }
static std::vector<uint8_t> headerless()
{
    // The demo image has the editor's full size, 393232 bytes, so each builder below changes one
    // thing about a known good image.
    std::vector<uint8_t> image = demo_image_bytes();
    // Drops the first 16 bytes, the iNES header, and keeps the PRG and CHR data.
    return std::vector<uint8_t>(image.begin() + 16, image.end());
}
static std::vector<uint8_t> with_trainer()
{
    std::vector<uint8_t> image = demo_image_bytes();
    // Bit 2 of byte 6 is the iNES trainer flag.
    image[6] |= 0x04;
    // The 512 filler bytes go straight after the header, where a trainer sits. The file is now
    // 393744 bytes, so the size reason fires as well, as TrainerAndWrongSizeAreBothReported
    // checks.
    image.insert(image.begin() + 16, 512, 0xEA);
    return image;
}
static std::vector<uint8_t> short_image()
{
    std::vector<uint8_t> image = demo_image_bytes();
    // 393232 - 4096 = 389136 bytes, which the table expects as "4096 short".
    image.resize(ROM_IMAGE_SIZE - 4096);
    return image;
}
static std::vector<uint8_t> long_image()
{
    std::vector<uint8_t> image = demo_image_bytes();
    // Pads with 100 bytes of 0x55, so the file is 100 bytes longer than the editor's size.
    image.resize(ROM_IMAGE_SIZE + 100, 0x55);
    return image;
}
static std::vector<uint8_t> empty() { return {}; }
static std::vector<uint8_t> not_nes()
{
    std::vector<uint8_t> image = demo_image_bytes();
    // Overwrites "NE" so that the first four bytes no longer read NES<1A>, while the size and the
    // rest stay as they were.
    image[0] = 'P';
    image[1] = 'K';
    return image;
}
static std::vector<uint8_t> other_sizes()
{
    std::vector<uint8_t> image = demo_image_bytes();
    // Byte 4 counts PRG in 16 KiB units: 32 * 16 = 512 KiB, against the 256 KiB the editor needs.
    image[4] = 32;   // 512 KiB PRG: an expanded hack or another game
    return image;
}

TEST(ToolInfo, VerdictAndStatusForEachKindOfFile)
{
    scratch_dir();
    // A folder that is named like an image, for the "is a folder" row, which takes its path from
    // `what`.
    mkdir("folder.nes", 0755);
    const InfoCase cases[] = {
        {"demo image", demo, 0, "verdict:     editable", nullptr},
        {"headerless dump", headerless, 1, "verdict:     not editable", "a dump without its 16-byte iNES header"},
        {"trainer", with_trainer, 1, "verdict:     not editable", "512-byte trainer"},
        {"short", short_image, 1, "verdict:     not editable", "4096 short of the editor's 393232"},
        {"long", long_image, 1, "verdict:     not editable", "100 more than the editor's 393232"},
        {"empty", empty, 1, "verdict:     not editable", "the file is empty"},
        {"not NES", not_nes, 1, "verdict:     not editable", "does not begin with NES<1A>"},
        {"other PRG size", other_sizes, 1, "verdict:     not editable", "512 KiB PRG and 128 KiB CHR"},
        {"folder.nes", nullptr, 2, nullptr, "folder.nes: is a folder"},
        {"missing.nes", nullptr, 2, nullptr, "missing.nes: No such file or directory"},
    };
    for (const InfoCase &c : cases) {
        // Built images share one name and are overwritten on each pass. Rows without a builder use
        // `what` as the path, so that text must be the real file name.
        std::string name = c.make ? "image.nes" : c.what;
        if (c.make)
            write_bytes(name, c.make());
        ToolRun run = run_tool({"info", name});
        EXPECT_EQ(run.status, c.status) << c.what;
        // A null verdict marks a file that cannot be read at all, which is checked in the else
        // branch.
        if (c.verdict) {
            EXPECT_EQ(line_with(run.out, "verdict:"), c.verdict) << c.what;
            EXPECT_EQ(run.err, "") << c.what;
            // Only the first reason line is searched, so each reason phrase must belong to the
            // reason that info lists first.
            if (c.reason)
                EXPECT_NE(line_with(run.out, "  - ").find(c.reason), std::string::npos) << c.what << run.out;
            else
                EXPECT_EQ(run.out.find("  - "), std::string::npos) << c.what;
        } else {
            // A refused path prints nothing on standard output and exactly one line, with the
            // tool's prefix, on standard error.
            EXPECT_EQ(run.out, "") << c.what;
            EXPECT_EQ(run.err, std::string("quorvik-tool: ") + c.reason + "\n") << c.what;
        }
    }
}

TEST(ToolInfo, TrainerAndWrongSizeAreBothReported)
{
    scratch_dir();
    // The trainer image both sets the trainer flag and is 512 bytes over size, so both reasons
    // must appear.
    write_bytes("t.nes", with_trainer());
    ToolRun run = run_tool({"info", "t.nes"});
    EXPECT_NE(run.out.find("  - the header announces a 512-byte trainer"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  - 393744 bytes, 512 more than the editor's"), std::string::npos) << run.out;
}

// Sixteen header bytes, and the expected value of each decoded header line.
struct HeaderCase {
    uint8_t bytes[16];
    const char *format, *prg, *chr, *mapper, *mirroring, *battery, *trainer, *nes2;
};

TEST(ToolInfo, HeaderFieldsFollowINesAndNes2)
{
    scratch_dir();
    // A worked NES 2.0 row: byte 7 0x48 has bits 2-3 at 10, which marks NES 2.0. The mapper is
    // nibble 1 of byte 6, nibble 4 of byte 7 and nibble 1 of byte 8, so 0x141 = 321. The PRG count
    // is 0x100 units of 16 KiB, which is 4096 KiB.
    const HeaderCase cases[] = {
        // The demo image's own header.
        {{'N', 'E', 'S', 0x1A, 16, 16, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "iNES", "256 KiB", "128 KiB", "4", "horizontal", "no", "no", "no"},
        // Mapper 0x4A from both nibbles, vertical mirroring, battery.
        {{'N', 'E', 'S', 0x1A, 2, 1, 0xA3, 0x40, 0, 0, 0, 0, 0, 0, 0, 0},
         "iNES", "32 KiB", "8 KiB", "74", "vertical", "yes", "no", "no"},
        // Four-screen wins over the mirroring bit; trainer.
        {{'N', 'E', 'S', 0x1A, 1, 0, 0x0D, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "iNES", "16 KiB", "0 KiB", "0", "four-screen", "no", "yes", "no"},
        // NES 2.0: mapper bits 8-11 and submapper in byte 8, size high nibbles in byte 9.
        {{'N', 'E', 'S', 0x1A, 0x00, 0x10, 0x10, 0x48, 0x21, 0x01, 0, 0, 0, 0, 0, 0},
         "NES 2.0", "4096 KiB", "128 KiB", "321, submapper 2", "horizontal", "no", "no", "yes"},
        // NES 2.0 exponent-multiplier size: 2^10 * (2*1+1) = 3072 bytes of PRG.
        {{'N', 'E', 'S', 0x1A, (10 << 2) | 1, 0, 0, 0x08, 0, 0x0F, 0, 0, 0, 0, 0, 0},
         "NES 2.0", "3 KiB", "0 KiB", "0, submapper 0", "horizontal", "no", "no", "yes"},
        // NES 2.0 exponent-multiplier sizes past 32 bits: 2^32 bytes of PRG; 2^41 of CHR is too large.
        {{'N', 'E', 'S', 0x1A, 32 << 2, 41 << 2, 0, 0x08, 0, 0xFF, 0, 0, 0, 0, 0, 0},
         "NES 2.0", "4194304 KiB", "too large to hold", "0, submapper 0", "horizontal", "no", "no", "yes"},
        // Junk in bytes 7-15 ("DiskDude!"): only byte 6 gives the mapper.
        {{'N', 'E', 'S', 0x1A, 16, 16, 0x42, 'D', 'i', 's', 'k', 'D', 'u', 'd', 'e', '!'},
         "archaic iNES (bytes 7-15 ignored)", "256 KiB", "128 KiB", "4", "horizontal", "yes", "no", "no"},
    };
    for (const HeaderCase &c : cases) {
        std::vector<uint8_t> image = demo_image_bytes();
        // Only the header is replaced, so the file keeps the demo body and size, and just the
        // header lines differ between rows.
        std::copy(c.bytes, c.bytes + 16, image.begin());
        write_bytes("h.nes", image);
        ToolRun run = run_tool({"info", "h.nes"});
        // Each label holds the padding up to the value column, so every line is matched with its
        // exact spacing.
        const std::pair<const char *, const char *> fields[] = {
            {"format:      ", c.format},  {"PRG ROM:     ", c.prg},     {"CHR ROM:     ", c.chr},
            {"mapper:      ", c.mapper},  {"mirroring:   ", c.mirroring}, {"battery:     ", c.battery},
            {"trainer:     ", c.trainer}, {"NES 2.0:     ", c.nes2},
        };
        // The whole line is compared, so extra text after a value would fail too.
        for (const auto &field : fields)
            EXPECT_EQ(line_with(run.out, field.first), std::string(field.first) + field.second) << run.out;
    }
}

// A size too large to work out is said so in the verdict and the JSON, not
// given as a number of bytes.
TEST(ToolInfo, SizeTooLargeIsSaidSo)
{
    scratch_dir();
    std::vector<uint8_t> image = demo_image_bytes();
    // The six bytes left out are zero. Byte 9 0xFF selects the exponent-multiplier form for both
    // sizes. PRG is 2^32 * 1 = 4294967296 bytes, and CHR is 2^63 * 7, which is too large to hold.
    const uint8_t header[16] = {'N', 'E', 'S', 0x1A, 32 << 2, 63 << 2 | 3, 0x40, 0x08, 0, 0xFF};
    std::copy(header, header + 16, image.begin());
    write_bytes("huge.nes", image);
    ToolRun run = run_tool({"info", "huge.nes"});
    // A size that cannot be computed still yields the ordinary not-editable status, not an error.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("\n  - the header gives 4194304 KiB PRG and a CHR size too large to hold where the "
                           "editor needs 256 KiB and 128 KiB: "),
              std::string::npos)
        << run.out;
    // The same file is run a second time with --json, so the text and JSON forms of one impossible
    // size are checked side by side.
    ToolRun json = run_tool({"info", "--json", "huge.nes"});
    EXPECT_NE(json.out.find("\"prg_rom_bytes\": 4294967296,"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"chr_rom_bytes\": null,"), std::string::npos) << json.out;
    // These guard against the impossible size leaking out as a -1 sentinel in either form.
    EXPECT_EQ(run.out.find("-1 bytes"), std::string::npos) << run.out;
    EXPECT_EQ(json.out.find(": -1"), std::string::npos) << json.out;
}

// CRC32, MD5 and SHA-1 of "abc" are the published test vectors; behind a
// 16-byte header they are the digests "without the first 16 bytes".
TEST(ToolInfo, ChecksumsOfTheWholeFileAndWithoutTheHeader)
{
    scratch_dir();
    const std::string abc_digests = "CRC32:       352441c2\n"
                                    "MD5:         900150983cd24fb0d6963f7d28e17f72\n"
                                    "SHA-1:       a9993e364706816aba3e25717850c26c9cd0d89d\n";
    // Three bytes are too few for a header, so the magic line shows the bytes themselves, and only
    // whole-file digests are printed.
    write_bytes("abc.nes", {'a', 'b', 'c'});
    ToolRun bare = run_tool({"info", "abc.nes"});
    EXPECT_NE(bare.out.find("size:        3 bytes\nmagic:       abc (not NES<1A>)\n" + abc_digests),
              std::string::npos)
        << bare.out;
    EXPECT_EQ(bare.out.find("without the first 16 bytes"), std::string::npos);

    // A valid 16-byte header followed by "abc", so the digests of the bytes after the header must
    // equal those of the bare file.
    std::vector<uint8_t> headed = {'N', 'E', 'S', 0x1A, 16, 16, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c'};
    write_bytes("headed.nes", headed);
    ToolRun run = run_tool({"info", "headed.nes"});
    EXPECT_NE(run.out.find("without the first 16 bytes:\n" + abc_digests), std::string::npos) << run.out;
}

TEST(ToolInfo, JsonHoldsTheVerdictAndItsReasons)
{
    scratch_dir();
    write_bytes("demo.nes", demo_image_bytes());
    ToolRun good = run_tool({"info", "--json", "demo.nes"});
    EXPECT_EQ(good.status, 0);
    // The JSON document is the whole of standard output, starting at its first byte.
    EXPECT_EQ(good.out.front(), '{');
    EXPECT_NE(good.out.find("\"mapper\": 4"), std::string::npos) << good.out;
    // The tail is matched exactly, including the newlines and the two-space indent of the document
    // layout.
    EXPECT_NE(good.out.find("\"editable\": true,\n  \"reasons\": [],\n  \"warnings\": []\n}\n"), std::string::npos)
        << good.out;

    // "NES" without 0x1A is shorter than a header, so the header object and the without-header
    // digests are both null.
    write_bytes("short.nes", {'N', 'E', 'S'});
    // --json given after the file name must work the same as before it.
    ToolRun bad = run_tool({"info", "short.nes", "--json"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("\"header\": null"), std::string::npos) << bad.out;
    EXPECT_NE(bad.out.find("\"without_header\": null"), std::string::npos) << bad.out;
    EXPECT_NE(bad.out.find("\"editable\": false,\n  \"reasons\": [\n    \"the file does not begin with NES<1A>"),
              std::string::npos)
        << bad.out;
}

// What info says of the header: which command makes it, a mapper no
// emulator runs the game with, and no "without the header" checksums for a
// file that has none.
TEST(ToolInfo, HeaderAdviceAndWarnings)
{
    scratch_dir();
    // The headerless dump gets a .bin name, and the advice must still name megaman3.nes as the
    // output.
    write_bytes("dump.bin", headerless());
    ToolRun dump = run_tool({"info", "dump.bin"});
    EXPECT_EQ(dump.status, 1);
    EXPECT_NE(dump.out.find("mapper 4) in front of it: quorvik-tool header dump.bin -o megaman3.nes\n"),
              std::string::npos)
        << dump.out;
    // A file without a header gets no checksums "without the first 16 bytes".
    EXPECT_EQ(dump.out.find("without the first 16 bytes"), std::string::npos) << dump.out;
    EXPECT_NE(run_tool({"info", "--json", "dump.bin"}).out.find("\"without_header\": null"), std::string::npos);

    std::vector<uint8_t> mapper0 = demo_image_bytes();
    // Byte 6 set to zero clears the mapper's low nibble, and byte 7 of the demo header is already
    // zero, so the header names mapper 0.
    mapper0[6] = 0x00;
    write_bytes("mapper0.nes", mapper0);
    ToolRun run = run_tool({"info", "mapper0.nes"});
    // A wrong mapper number leaves the image editable: it gives a warning, not a reason.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(line_with(run.out, "verdict:"), "verdict:     editable");
    EXPECT_EQ(line_with(run.out, "  warning: "),
              "  warning: the header names mapper 0, where this game has 4: no emulator runs it. quorvik-tool "
              "header mapper0.nes -o FIXED.nes writes the image with the right header.");
    EXPECT_NE(run_tool({"info", "--json", "mapper0.nes"}).out.find("\"warnings\": [\n    \"the header names mapper 0"),
              std::string::npos);

    write_bytes("empty.nes", {});
    // An empty file reports "none" for its magic, not an empty string.
    EXPECT_EQ(line_with(run_tool({"info", "empty.nes"}).out, "magic:"), "magic:       none (the file is empty)");
}
