// The program's frame: help, version, unknown commands and options.
#include <gtest/gtest.h>

#include "support/headless.h"
#include "tool_support.h"

TEST(ToolCli, VersionAndHelpSucceed)
{
    ToolRun version = run_tool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "quorvik-tool 1.01\n");
    ToolRun help = run_tool({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char *command : {"info", "diff", "map", "patch"})
        EXPECT_NE(help.out.find(command), std::string::npos) << command;
}

TEST(ToolCli, BadCommandLinesAreRefusedWithStatusTwo)
{
    scratch_dir();
    struct Case {
        std::vector<std::string> args;
        const char *says;   // part of the error line
    };
    const Case cases[] = {
        {{}, "subcommand is required"},
        {{"frobnicate"}, "'frobnicate' is not a command"},
        {{"--no-such-option"}, "--no-such-option"},
        {{"info", "--no-such-option", "x.nes"}, "--no-such-option"},
        {{"info"}, "IMAGE is required"},
    };
    for (const Case &c : cases) {
        ToolRun run = run_tool(c.args);
        EXPECT_EQ(run.status, 2) << c.says;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("quorvik-tool: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
}
