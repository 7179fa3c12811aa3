// Inputs as cmp and diff take them: "-" for standard input, FIFOs and
// /dev/fd/N read to their end, the same results as from files; the limits
// and refusals that stay.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/headless.h"
#include "tool_support.h"

static std::string file_text(const std::vector<uint8_t> &bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Runs script under bash with $1 the built quorvik-tool.
static ToolRun run_shell(const std::string &script)
{
    return run_program("bash", {"-c", script, "bash", QUORVIK_TOOL}, nullptr);
}

// The demo image and a copy with one byte of level 4's blocks changed.
static void write_two_images()
{
    scratch_dir();
    std::vector<uint8_t> image = demo_image_bytes();
    write_bytes("a.nes", image);
    image[0x9c40] ^= 0x5a;
    write_bytes("b.nes", image);
}

TEST(ToolInput, InfoReadsStandardInputAsAFile)
{
    write_two_images();
    std::string image = file_text(read_bytes("a.nes"));
    for (bool json : {false, true}) {
        std::vector<std::string> args = {"info", "a.nes"};
        if (json)
            args.push_back("--json");
        ToolRun from_file = run_tool(args);
        args[1] = "-";
        ToolRun from_pipe = run_program(QUORVIK_TOOL, args, &image);
        EXPECT_EQ(from_pipe.status, 0) << from_pipe.err;
        EXPECT_EQ(from_pipe.err, "");
        // Only the name differs.
        std::string expected = from_file.out;
        std::string name = json ? "\"a.nes\"" : "a.nes\n";
        size_t at = expected.find(name);
        ASSERT_NE(at, std::string::npos) << expected;
        expected.replace(at, name.size(), json ? "\"-\"" : "-\n");
        EXPECT_EQ(from_pipe.out, expected);
    }
}

TEST(ToolInput, DiffReadsProcessSubstitutionsFifosAndStandardInput)
{
    write_two_images();
    mkfifo("b.fifo", 0600);
    ToolRun files = run_tool({"diff", "a.nes", "b.nes"});
    ASSERT_EQ(files.status, 1) << files.err;
    ASSERT_NE(files.out, "");
    const char *scripts[] = {
        "\"$1\" diff a.nes <(cat b.nes)",
        // The writer is ended should the tool not read the FIFO.
        "cat b.nes > b.fifo 2>/dev/null & \"$1\" diff a.nes b.fifo; s=$?; kill $! 2>/dev/null; exit $s",
        "\"$1\" diff a.nes - < b.nes",
        "cat b.nes | \"$1\" diff a.nes /dev/stdin",
    };
    for (const char *script : scripts) {
        ToolRun run = run_shell(script);
        EXPECT_EQ(run.status, 1) << script << "\n" << run.err;
        EXPECT_EQ(run.out, files.out) << script;
        EXPECT_EQ(run.err, "") << script;
    }
    // The same image through a pipe: no difference.
    ToolRun same = run_shell("\"$1\" diff <(cat a.nes) a.nes");
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.out, "");
}

TEST(ToolInput, RefusalsThatStay)
{
    write_two_images();
    mkdir("folder", 0777);
    struct Case {
        std::vector<std::string> args;
        const char *error;   // the whole of standard error
    };
    const Case cases[] = {
        {{"diff", "-", "-"}, "quorvik-tool: standard input is given twice; only one input can be '-'\n"},
        {{"info", "folder"}, "quorvik-tool: folder: is a folder\n"},
        // A device with no end is held to the size limit.
        {{"info", "/dev/zero"}, "quorvik-tool: /dev/zero: more than the 268435456 bytes this tool reads\n"},
    };
    std::string image = file_text(read_bytes("a.nes"));
    for (const Case &c : cases) {
        ToolRun run = run_program(QUORVIK_TOOL, c.args, &image);
        EXPECT_EQ(run.status, 2) << c.error;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.error);
    }
}
