// The program's frame: help, version, unknown commands and options.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "support/headless.h"
#include "tool/cli/command_line.h"
#include "tool/cli/messages.h"
#include "tool/lib/tool.h"

#include <CLI/CLI.hpp>
#include "tool_support.h"

TEST(ToolCli, VersionAndHelpSucceed)
{
    // The version line is compared whole, trailing newline included, so any extra output on
    // standard output fails here.
    ToolRun version = run_tool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "quorvik-tool 1.01\n");
    ToolRun help = run_tool({"--help"});
    EXPECT_EQ(help.status, 0);
    // Each command is searched for anywhere in the help text, so this only proves that the name
    // appears somewhere, not that it has its own line.
    for (const char *command : {"info", "diff", "map", "patch"})
        EXPECT_NE(help.out.find(command), std::string::npos) << command;
    // Not on a terminal, every line fits 80 columns: a long description goes
    // on in its column.
    const std::vector<std::vector<std::string>> helps = {
        {"--help"}, {"git-setup", "--help"}, {"chr", "import", "--help"}, {"map", "--help"}};
    // These are four help screens at three depths of commands, each checked for the same wrapping
    // and width.
    for (const auto &args : helps) {
        ToolRun run = run_tool(args);
        EXPECT_EQ(run.status, 0) << args[0];
        // This finds the first line that begins with 30 spaces, which is a description carried on
        // under its column. The newline is at wrapped and the spaces fill wrapped+1 to wrapped+30.
        size_t wrapped = run.out.find("\n" + std::string(30, ' '));
        ASSERT_NE(wrapped, std::string::npos) << run.out;
        // wrapped+31 is the first character after those 30 spaces. Requiring a non-space there
        // pins the indent at exactly 30 columns: an indent of 31 would put a space at that
        // position and fail.
        EXPECT_NE(run.out[wrapped + 31], ' ') << run.out;
        // Each pass measures one line from start up to its newline, so end - start excludes the
        // newline itself. Text after the last newline is never measured, which is why the output
        // must end with one.
        for (size_t start = 0, end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1)
            EXPECT_LE(end - start, 80u) << run.out.substr(start, end - start);
    }
}

// Every argument error: one line in the tool's own words naming the command,
// then that command's usage line, status 2, nothing on standard output.
TEST(ToolCli, ArgumentErrorsNameTheCommandAndShowItsUsage)
{
    scratch_dir();
    // Each case holds a full argument list and the exact first line expected, but only the start
    // of the usage line. Short prefixes such as "usage: quorvik-tool map IMAGE" therefore match
    // longer usage lines.
    struct Case {
        std::vector<std::string> args;
        const char *error;   // the first line
        const char *usage;   // the start of the second line
    };
    const Case cases[] = {
        {{}, "quorvik-tool: quorvik-tool needs one of info, check, usage, diff, map, patch, release, header, init, export, import, chr, text, merge, git-setup",
         "usage: quorvik-tool <info|check|usage|diff|map|patch|release|header|init|export|import|chr"},
        {{"frobnicate"}, "quorvik-tool: 'frobnicate' is not a quorvik-tool command", "usage: quorvik-tool <info|"},
        {{"imfo", "x.nes"}, "quorvik-tool: 'imfo' is not a quorvik-tool command; did you mean info?", "usage: quorvik-tool <info|"},
        {{"--no-such-option"}, "quorvik-tool: quorvik-tool has no option --no-such-option (options go after the command)",
         "usage: quorvik-tool <info|"},
        {{"patch"}, "quorvik-tool: patch needs one of create, apply, info", "usage: quorvik-tool patch <create|apply|info> [<args>]"},
        {{"patch", "aply"}, "quorvik-tool: 'aply' is not a command of patch; did you mean apply?",
         "usage: quorvik-tool patch <create|apply|info> [<args>]"},
        {{"info"}, "quorvik-tool: info needs IMAGE", "usage: quorvik-tool info IMAGE [--json]"},
        {{"info", "--bogus", "x.nes"}, "quorvik-tool: info has no option --bogus", "usage: quorvik-tool info IMAGE [--json]"},
        {{"info", "--jsn", "x.nes"}, "quorvik-tool: info has no option --jsn; did you mean --json?",
         "usage: quorvik-tool info IMAGE [--json]"},
        {{"info", "a.nes", "b.nes"}, "quorvik-tool: info takes only IMAGE, not 'b.nes' too", "usage: quorvik-tool info IMAGE"},
        {{"diff", "a.nes"}, "quorvik-tool: diff needs NEW", "usage: quorvik-tool diff OLD NEW [--summary] [--json]"},
        {{"diff", "a", "b", "c"}, "quorvik-tool: diff takes only OLD and NEW, not 'c' too", "usage: quorvik-tool diff OLD NEW"},
        // Words that name a file once joined again by a space: a path typed
        // without its quotes.
        {{"diff", "a", "my", "hack.nes"},
         "quorvik-tool: diff takes only OLD and NEW, not 'hack.nes' too; 'my hack.nes' is one path: put it in quotes",
         "usage: quorvik-tool diff OLD NEW"},
        {{"diff", "a", "b", "--sumary"}, "quorvik-tool: diff has no option --sumary; did you mean --summary?",
         "usage: quorvik-tool diff OLD NEW"},
        {{"map", "x.nes", "3", "--columns"}, "quorvik-tool: map needs a value after --columns (--columns C)",
         "usage: quorvik-tool map IMAGE [LEVEL] [-o OUT.png]"},
        {{"map", "x.nes", "3", "-o"}, "quorvik-tool: map needs a value after -o (-o OUT.png)", "usage: quorvik-tool map IMAGE"},
        {{"map", "x.nes", "3", "-o", "a.png", "--columns", "4", "--columns", "5"}, "quorvik-tool: map takes --columns once",
         "usage: quorvik-tool map IMAGE"},
        {{"map", "x.nes", "3", "-o", "a.png", "--scale", "two"}, "quorvik-tool map: the scale must be a number from 1 to 4, not 'two'",
         "usage: quorvik-tool map IMAGE"},
        {{"map", "x.nes", "3", "-o", "a.png", "--sprite"}, "quorvik-tool: map has no option --sprite; did you mean --sprites?",
         "usage: quorvik-tool map IMAGE"},
        {{"patch", "create", "a.nes"}, "quorvik-tool: patch create needs EDITED and -o OUTPUT",
         "usage: quorvik-tool patch create ORIGINAL EDITED -o OUTPUT [--format FORMAT]"},
        {{"patch", "create", "a", "b", "-o", "p.bps", "--format", "ups"},
         "quorvik-tool: patch create takes bps or ips for --format, not 'ups'", "usage: quorvik-tool patch create ORIGINAL"},
        {{"patch", "apply", "p.bps", "--frob"}, "quorvik-tool: patch apply has no option --frob",
         "usage: quorvik-tool patch apply PATCH SOURCE -o OUTPUT"},
        {{"patch", "info"}, "quorvik-tool: patch info needs PATCH", "usage: quorvik-tool patch info PATCH [--json]"},
        // Found after parsing, by the command itself: a message that names
        // its command first follows the program's name without a colon, so
        // that "usage: LEVEL ..." cannot be read as a usage line.
        {{"usage", "x.nes", "99"}, "quorvik-tool usage: LEVEL must be a number from 0 to 18, not '99'",
         "usage: quorvik-tool usage IMAGE [LEVEL] [--json]"},
        {{"chr", "export", "x.nes"}, "quorvik-tool chr export: give -o OUT.png for one page, or --all DIR for all 32",
         "usage: quorvik-tool chr export IMAGE"},
        {{"patch", "create", "a", "b", "-o", "p.patch"},
         "quorvik-tool patch create: p.patch: which format? Name it .bps or .ips, or give --format bps|ips",
         "usage: quorvik-tool patch create ORIGINAL"},
        {{"patch", "create", "a", "b", "-o", "p.ips", "--metadata", "x"},
         "quorvik-tool patch create: --metadata: IPS has no room for it; use BPS", "usage: quorvik-tool patch create ORIGINAL"},
    };
    // The joined words "my" and "hack.nes" name this file, so the diff case can add its hint to
    // put the path in quotes. The file is written before the loop runs that case.
    write_bytes("my hack.nes", {0});
    for (const Case &c : cases) {
        ToolRun run = run_tool(c.args);
        // Every failure inside the loop is labelled with the expected first line, which tells
        // apart cases with the same arguments.
        SCOPED_TRACE(c.error);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        // The error must contain at least one newline. Everything before the first one is the
        // tool's own message and is compared exactly.
        size_t end = run.err.find('\n');
        ASSERT_NE(end, std::string::npos) << run.err;
        EXPECT_EQ(run.err.substr(0, end), c.error);
        std::string usage = run.err.substr(end + 1);
        // rfind with position 0 only looks for c.usage at the very start, so this is a prefix test
        // that returns 0 on a match.
        EXPECT_EQ(usage.rfind(c.usage, 0), 0u) << usage;
        // Together with the next check, this makes the rest of standard error exactly one line
        // that ends in a newline. A second message or a missing newline both fail.
        EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 1) << usage;
        EXPECT_EQ(usage.back(), '\n');
    }
}

// export and import say in one line what they wrote and where, as patch,
// header and chr import do, on standard output (standard error when the output is
// standard output itself). The cases run in order in one folder.
TEST(ToolCli, WhatIsWrittenIsNamedInOneLine)
{
    scratch_dir();
    write_bytes("megaman3.nes", demo_image_bytes());
    // The export cases write into this folder with -o tiled, so it must exist before the loop. The
    // return value of mkdir is not checked.
    mkdir("tiled", 0777);
    struct Case {
        std::vector<std::string> args;
        // A null out means standard output is not compared. This is used where -o - sends the
        // written data itself to standard output, and the one-line report moves to err.
        const char *out, *err;
    };
    const Case cases[] = {
        {{"export", "megaman3.nes", "3", "-o", "tiled"},
         "tiled/level-03.tmx: level 3 for Tiled, with its tileset structures-03.tsx and structures-03.png\n", ""},
        {{"export", "megaman3.nes", "--all", "tiled", "--force"},
         "tiled: levels 0 to 18 for Tiled, level-00.tmx .. level-18.tmx, with their tilesets structures-00.tsx .. "
         "structures-18.tsx and their .png\n",
         ""},
        {{"import", "megaman3.nes", "tiled/level-03.tmx", "-o", "new.nes"},
         "new.nes: level 3 from tiled/level-03.tmx, 0 bytes changed\n", ""},
        {{"import", "megaman3.nes", "tiled/level-03.tmx", "-o", "-"}, nullptr,
         "-: level 3 from tiled/level-03.tmx, 0 bytes changed\n"},
        {{"import", "megaman3.nes", "tiled/level-03.tmx", "--dry-run"}, "", ""},
        {{"map", "megaman3.nes", "3", "-o", "level.png"}, "level.png: level 3, its 64 screens, 2048x2048 pixels\n", ""},
        {{"map", "megaman3.nes", "3", "-o", "-", "--columns", "64"}, nullptr,
         "-: level 3, its 64 screens, 16384x256 pixels\n"},
        {{"map", "megaman3.nes", "--all", "tiled", "--scale", "2"},
         "tiled: level-00.png .. level-18.png, every level's 64 screens, 4096x4096 pixels each\n", ""},
        {{"chr", "export", "megaman3.nes", "-o", "page.png"},
         "page.png: chr page 18, 128x128, indexed in its subpalette's four colours\n", ""},
    };
    // Order matters: the import cases read tiled/level-03.tmx written by the first export case,
    // and the second export passes --force because that file already exists by then.
    for (const Case &c : cases) {
        // Every case has at least four arguments, so args[3] is always in range. The label
        // combines the command, the path after the image and the next word.
        SCOPED_TRACE(c.args[0] + " " + c.args[2] + " " + c.args[3]);
        ToolRun run = run_tool(c.args);
        EXPECT_EQ(run.status, 0) << run.err;
        if (c.out) {
            EXPECT_EQ(run.out, c.out);
        }
        // Standard error is compared in every case, including the empty string, so a report
        // written to the wrong stream fails even where out is not checked.
        EXPECT_EQ(run.err, c.err);
    }
    // new.nes was written by the first import case, which reported 0 bytes changed. Exporting
    // level 3 and importing it back unchanged must leave the image byte for byte as it was.
    EXPECT_EQ(read_bytes("new.nes"), demo_image_bytes());
}

// Slips of the finger get the nearest name; words too far from any get none.
TEST(ToolCli, NearestNameIsASlipOfTheFingerAway)
{
    // There are two name lists, so commands and options are matched only against their own kind.
    const std::vector<std::string> commands = {"info", "diff", "map", "patch", "init", "header"};
    const std::vector<std::string> options = {"--json", "--sprites", "--palette-set", "--columns", "--scale"};
    struct Case {
        const char *typed, *expected;
        const std::vector<std::string> *names;
    };
    // An empty expected name means no suggestion at all, for example "frobnicate" or "x" among the
    // commands. "--pal" is expected to find "--palette-set" even though the rest of that name is
    // never typed.
    const Case cases[] = {
        {"imfo", "info", &commands},   {"dif", "diff", &commands},        {"mpa", "map", &commands},
        {"pacth", "patch", &commands}, {"hedaer", "header", &commands},   {"frobnicate", "", &commands},
        {"x", "", &commands},          {"--jsn", "--json", &options},     {"--colums", "--columns", &options},
        {"--pal", "--palette-set", &options}, {"--scael", "--scale", &options}, {"--zz", "", &options},
    };
    for (const Case &c : cases)
        EXPECT_EQ(nearest_name(c.typed, *c.names), c.expected) << c.typed;
}

// The command line args after the program's name through app and
// run_command_line, no command to run: its status, standard error in err.
static int parse_line(CLI::App &app, const std::vector<std::string> &args, std::string &err)
{
    // TOOL_NAME takes the place of argv[0], so callers pass only the words after the program's
    // name.
    std::vector<std::string> words = {TOOL_NAME};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // The pointers refer to the buffers inside words, so words must stay alive and unchanged until
    // run_command_line returns. words.data() gives a writable char* here.
    for (std::string &w : words)
        argv.push_back(w.data());
    // Standard error is captured only around the call, so err holds exactly what the parse wrote
    // there.
    testing::internal::CaptureStderr();
    int status = run_command_line(app, (int)argv.size(), argv.data(), {});
    err = testing::internal::GetCapturedStderr();
    return status;
}

// A command added later, with typed and checked options, gets the same
// treatment from the App tree alone.
TEST(ToolCli, AnyRegisteredCommandGetsTheSameMessages)
{
    struct Case {
        std::vector<std::string> args;
        const char *error, *usage;
    };
    const char *EXPORT_USAGE = "usage: quorvik-tool chr export IMAGE -o OUTPUT [--page PAGE] [--all] [--bank BANK]";
    const Case cases[] = {
        {{"chr"}, "chr needs one of export", "usage: quorvik-tool chr <export> [<args>]"},
        {{"chr", "export", "a.nes"}, "chr export needs -o OUTPUT", EXPORT_USAGE},
        {{"chr", "export", "a.nes", "-o", "x", "--page", "two"}, "chr export takes a number from 0 to 31 for --page, not 'two'", EXPORT_USAGE},
        {{"chr", "export", "a.nes", "-o", "x", "--page", "99"}, "chr export takes a number from 0 to 31 for --page, not '99'", EXPORT_USAGE},
        {{"chr", "export", "a.nes", "-o", "x", "--pgae", "1"}, "chr export has no option --pgae; did you mean --page?",
         EXPORT_USAGE},
        {{"chr", "exprot"}, "'exprot' is not a command of chr; did you mean export?",
         "usage: quorvik-tool chr <export> [<args>]"},
        {{"chr", "export", "a.nes", "-o", "x", "--all", "--page", "3"}, "chr export takes --page PAGE or --all, not both",
         EXPORT_USAGE},
        {{"chr", "export", "a.nes", "-o", "x", "--bank", "3"}, "chr export needs --page PAGE with --bank BANK",
         EXPORT_USAGE},
    };
    for (const Case &c : cases) {
        // The whole App tree is rebuilt on each pass, with fresh variables bound to its options,
        // so no parse result or value from one case carries into the next.
        CLI::App app{"test", TOOL_NAME};
        // require_subcommand(1, 1) asks for exactly one subcommand. With none given, this produces
        // the "chr needs one of export" case one level down.
        app.require_subcommand(1, 1);
        CLI::App *chr = app.add_subcommand("chr", "tiles");
        chr->require_subcommand(1, 1);
        CLI::App *exporter = chr->add_subcommand("export", "tiles to PNG");
        std::string image, output;
        int page = 0;
        exporter->add_option("IMAGE", image)->required();
        exporter->add_option("-o,--output", output)->required();
        // Range(0, 31) produces the "number from 0 to 31" message both for a non-number ('two')
        // and for a number out of range ('99').
        CLI::Option *page_option = exporter->add_option("--page", page)->check(CLI::Range(0, 31));
        bool all = false;
        // excludes gives the "--page PAGE or --all, not both" case, which here is triggered with
        // --all given before --page.
        exporter->add_flag("--all", all)->excludes(page_option);
        int bank = 0;
        // needs gives the "needs --page PAGE with --bank BANK" case when --bank appears without
        // --page.
        exporter->add_option("--bank", bank)->needs(page_option);
        std::string err;
        EXPECT_EQ(parse_line(app, c.args, err), 2) << c.error;
        // Only the first line is checked here, and it must read the program's name, a colon and
        // the message. The usage expected on the next line comes from the options registered
        // above, with the required ones bare and the others in brackets.
        EXPECT_EQ(err.substr(0, err.find('\n')), std::string("quorvik-tool: ") + c.error);
        EXPECT_EQ(err.substr(err.find('\n') + 1), std::string(c.usage) + "\n");
    }
}

// The option named is the one whose value was refused, found from the
// parser's state, whatever other options were given before or after it.
TEST(ToolCli, ARefusedValueIsToldByItsOwnOption)
{
    struct Case {
        std::vector<std::string> args;
        const char *error;
    };
    const Case cases[] = {
        {{"--first", "3", "--mode", "slow"}, "draw takes fast or exact for --mode, not 'slow'"},
        {{"--mode", "fast", "--first", "65"}, "draw takes a number from 1 to 64 for --first, not '65'"},
        {{"--count", "2", "--first", "0"}, "draw takes a number from 1 to 64 for --first, not '0'"},
        {{"--first", "3", "--count", "two", "--mode", "exact"}, "draw cannot take 'two' for --count"},
    };
    for (const Case &c : cases) {
        CLI::App app{"test", TOOL_NAME};
        app.require_subcommand(1, 1);
        CLI::App *draw = app.add_subcommand("draw", "pictures");
        // first defaults to 1, inside its range, so a parse that refuses no value would not report
        // it.
        int first = 1, count = 0;
        std::string mode;
        // The range check makes both '65' and '0' refusals that name --first, whichever options
        // come before them.
        draw->add_option("--first", first)->check(CLI::Range(1, 64));
        draw->add_option("--mode", mode)->check(one_of({"fast", "exact"}));
        // --count has no check, so a non-number fails when the value is converted to int. That
        // failure gets the different wording "cannot take 'two'", and it must still be pinned to
        // --count even though --mode follows it.
        draw->add_option("--count", count);
        // The cases list only the words after the subcommand, so "draw" is put in front here to
        // reach the registered subcommand.
        std::vector<std::string> args = {"draw"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string err;
        EXPECT_EQ(parse_line(app, args, err), 2) << c.error;
        EXPECT_EQ(err.substr(0, err.find('\n')), std::string("quorvik-tool: ") + c.error);
    }
}
