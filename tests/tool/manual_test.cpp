// The man page keeps step with the program: every command and subcommand the
// help lists is in its synopsis, every long option the help lists is
// described, and groff formats it without a warning.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "quorvik_version.h"
#include "tool_support.h"

static std::string man_page()
{
    std::vector<uint8_t> bytes = read_bytes(QUORVIK_MAN_PAGE);
    return std::string(bytes.begin(), bytes.end());
}

static bool name_char(char c) { return (c >= 'a' && c <= 'z') || c == '-'; }

// The names listed under "Subcommands:" in a help text, one per line after
// two spaces, the lines of a wrapped description between them.
static std::vector<std::string> subcommands(const std::string &help)
{
    std::vector<std::string> names;
    const std::string heading = "\nSubcommands:\n";
    size_t at = help.find(heading);
    if (at == std::string::npos)
        return names;
    for (size_t line = at + heading.size(); help.compare(line, 2, "  ") == 0;) {
        size_t end = line + 2;
        while (end < help.size() && name_char(help[end]))
            end++;
        if (end > line + 2)
            names.push_back(help.substr(line + 2, end - line - 2));
        line = help.find('\n', end);
        if (line == std::string::npos)
            break;
        line++;
    }
    return names;
}

// Every "--name" in a help text.
static std::set<std::string> long_options(const std::string &help)
{
    std::set<std::string> names;
    for (size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
        size_t end = at + 2;
        while (end < help.size() && name_char(help[end]))
            end++;
        if (end > at + 2)
            names.insert(help.substr(at, end - at));
    }
    return names;
}

// "quorvik-tool patch create" as man(7) writes it: hyphens as \-.
static std::string escaped(const std::string &text)
{
    std::string out;
    for (char c : text)
        out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

TEST(ToolManual, NamesEveryCommandAndOptionTheHelpLists)
{
    const std::string page = man_page();
    std::vector<std::vector<std::string>> pending = {{}};
    std::set<std::string> commands, options;
    while (!pending.empty()) {
        std::vector<std::string> path = pending.back();
        pending.pop_back();
        std::vector<std::string> args = path;
        args.push_back("--help");
        ToolRun help = run_tool(args);
        ASSERT_EQ(help.status, 0) << help.err;
        std::string name = "quorvik-tool";
        for (const std::string &word : path)
            name += " " + word;
        for (const std::string &sub : subcommands(help.out)) {
            commands.insert(name + " " + sub);
            std::vector<std::string> deeper = path;
            deeper.push_back(sub);
            pending.push_back(deeper);
        }
        for (const std::string &option : long_options(help.out))
            options.insert(option);
    }
    EXPECT_GE(commands.size(), 4u);
    for (const std::string &command : commands)
        EXPECT_NE(page.find(escaped(command)), std::string::npos) << command << " is not in the man page";
    for (const std::string &option : options)
        EXPECT_NE(page.find(escaped(option)), std::string::npos) << option << " is not in the man page";
}

TEST(ToolManual, FormatsWithoutWarnings)
{
    std::string command = std::string("groff -man -Tutf8 -ww -z '") + QUORVIK_MAN_PAGE + "' 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string said;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        said.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << said;
    EXPECT_EQ(said, "");
}

// The man pages and the editor's manuals (the Windows part too) are written
// by hand; the version they name is the one the build gives the programs.
TEST(ToolManual, ManualsNameTheProgramsVersion)
{
    const std::string version = QUORVIK_VERSION;
    EXPECT_EQ(run_tool({"--version"}).out, "quorvik-tool " + version + "\n");
    std::string tool_page = QUORVIK_MAN_PAGE;
    std::string docs = tool_page.substr(0, tool_page.rfind('/'));
    std::string editor_page = docs + "/quorvik.1";
    struct Case {
        std::string path, expected;
    };
    const Case cases[] = {
        {tool_page, "\"quorvik-tool " + version + "\" \"User Commands\"\n"},
        {editor_page, "\"quorvik " + version + "\" \"User Commands\"\n"},
        {QUORVIK_SOURCE_README, "QUORVIK " + version + " - "},
        {docs + "/windows-readme.txt", "QUORVIK " + version + " ON WINDOWS\n"},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = read_bytes(c.path);
        EXPECT_NE(std::string(bytes.begin(), bytes.end()).find(c.expected), std::string::npos) << c.path;
    }
}
