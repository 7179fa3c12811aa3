// quorvik-tool header: the game's header put in front of a dump or over a
// damaged one, and every other file refused with the reason.
#include <gtest/gtest.h>

#include "rom/rom_image.h"
#include "support/headless.h"
#include "tool_support.h"

using Bytes = std::vector<uint8_t>;

TEST(ToolHeader, ADumpGetsBackTheDemoImagesHeader)
{
    scratch_dir();
    Bytes image = demo_image_bytes();
    // Cutting the demo image's first 16 bytes leaves a headerless dump of 393216 bytes, the 256
    // KiB PRG plus 128 KiB CHR named in the message.
    write_bytes("dump.bin", Bytes(image.begin() + 16, image.end()));
    ToolRun run = run_tool({"header", "dump.bin", "-o", "megaman3.nes"});
    EXPECT_EQ(run.status, 0) << run.err;
    // 393232 is the dump's 393216 bytes plus the 16-byte header that was put back.
    EXPECT_EQ(run.out, "megaman3.nes: added the iNES header (mapper 4, 256 KiB PRG, 128 KiB CHR), 393232 bytes\n");
    EXPECT_EQ(read_bytes("megaman3.nes"), image);
    // info accepting the written file checks the rebuilt header from the reading side as well.
    EXPECT_EQ(run_tool({"info", "megaman3.nes"}).status, 0);
}

TEST(ToolHeader, ADamagedHeaderIsRewritten)
{
    scratch_dir();
    Bytes image = demo_image_bytes();
    // Two damaged headers: sixteen zero bytes with no magic at all, and one with the magic and
    // sizes intact but flags byte 6 zero, so the mapper reads as 0 instead of 4.
    for (Bytes broken : {Bytes(16, 0), Bytes{'N', 'E', 'S', 0x1A, 16, 16, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0}}) {
        Bytes damaged = image;
        std::copy(broken.begin(), broken.end(), damaged.begin());
        write_bytes("damaged.nes", damaged);
        ToolRun run = run_tool({"header", "damaged.nes", "-o", "fixed.nes", "--force"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("rewrote the iNES header"), std::string::npos) << run.out;
        // Either way the file keeps its length and only its first 16 bytes change, which gives
        // back the demo image exactly.
        EXPECT_EQ(read_bytes("fixed.nes"), image);
        // Bytes that were no header at all are named, in case the file is a
        // dump with 16 bytes after it.
        bool no_magic = broken[0] != 'N';
        // Only the all-zero header draws the note; a header that still had the magic was surely a
        // header, so standard error stays empty.
        EXPECT_EQ(run.err, no_magic ? "quorvik-tool: note: damaged.nes began with no iNES header (00 00 00 00 00 00 00 "
                                      "00 00 00 00 00 00 00 00 00); those 16 bytes were replaced. If it is a dump "
                                      "with 16 bytes after it, cut those instead.\n"
                                    : "");
    }
}

TEST(ToolHeader, EverythingElseIsRefusedAndNothingWritten)
{
    scratch_dir();
    Bytes image = demo_image_bytes();
    // Dropping the last 16 bytes makes the size equal to a dump's 393216, but the file still
    // begins with the magic, so it must not be taken for a dump.
    Bytes cut(image.begin(), image.end() - 16);
    Bytes trainer = image;
    // Bit 2 of byte 6 marks a trainer, and the 512 bytes inserted after the header make the file
    // 393232 + 512 = 393744 bytes.
    trainer[6] |= 0x04;
    trainer.insert(trainer.begin() + 16, 512, 0xEA);
    // A file already in place, checked after every case to still hold {1, 2, 3}.
    write_bytes("exists.nes", {1, 2, 3});
    struct Case {
        const char *what;
        Bytes input;
        std::vector<std::string> args;   // after "header in.bin"; -o out.nes when empty
        const char *says;
    } cases[] = {
        {"empty", {}, {}, "in.bin: the file is empty; this command takes 393216 bytes"},
        {"one byte short of a dump", Bytes(393215, 7), {}, "393215 bytes: not this game's image"},
        {"one byte over a dump", Bytes(393217, 7), {}, "393217 bytes: not this game's image"},
        {"an image with a trainer", trainer, {}, "393744 bytes: not this game's image"},
        {"a headered image cut short", cut, {}, "begins with NES<1A>: an image with its header but 16 bytes short"},
        {"the right header already", image, {}, "already carries this game's header"},
        {"an output that exists", Bytes(393216, 7), {"-o", "exists.nes"}, "exists.nes: already exists (--force"},
        {"the output is the input", Bytes(393216, 7), {"-o", "in.bin", "--force"}, "is the input in.bin"},
        {"no output named", Bytes(393216, 7), {"--force"}, "header needs -o OUTPUT"},
    };
    for (const Case &c : cases) {
        write_bytes("in.bin", c.input);
        std::vector<std::string> args = {"header", "in.bin"};
        // Cases with arguments of their own name the output themselves or leave it out on purpose.
        if (c.args.empty())
            args.insert(args.end(), {"-o", "out.nes"});
        args.insert(args.end(), c.args.begin(), c.args.end());
        ToolRun run = run_tool(args);
        // Every refusal ends with status 2, nothing on standard output, and a message that starts
        // with the program's name.
        EXPECT_EQ(run.status, 2) << c.what;
        EXPECT_EQ(run.out, "") << c.what;
        EXPECT_EQ(run.err.rfind("quorvik-tool: ", 0), 0u) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.what << ": " << run.err;
        // Nothing may be written, and neither the input nor the existing file may change.
        EXPECT_FALSE(file_exists("out.nes")) << c.what;
        EXPECT_EQ(read_bytes("in.bin"), c.input) << c.what;
        EXPECT_EQ(read_bytes("exists.nes"), (Bytes{1, 2, 3})) << c.what;
    }
    // A missing input is tried outside the table, whose loop writes in.bin each time; the message
    // is the system's error text after the name.
    ToolRun missing = run_tool({"header", "missing.bin", "-o", "out.nes"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "quorvik-tool: missing.bin: No such file or directory\n");
}
