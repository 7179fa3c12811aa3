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
    const std::vector<std::vector<std::string>> cases = {
        {}, {"frobnicate"}, {"--no-such-option"}, {"info", "--no-such-option", "x.nes"},
    };
    for (const auto &args : cases) {
        ToolRun run = run_tool(args);
        EXPECT_EQ(run.status, 2) << (args.empty() ? "(none)" : args[0]);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("quorvik-tool: ", 0), 0u) << run.err;
    }
}
