// The man page keeps step with the program: every command and subcommand the
// help lists is in its synopsis, every long option the help lists is
// described, and groff formats it without a warning.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tool_support.h"

static std::string man_page()
{
    std::vector<uint8_t> bytes = read_bytes(QUORVIK_MAN_PAGE);
    return std::string(bytes.begin(), bytes.end());
}

// The names listed under "Subcommands:" in a help text.
static std::vector<std::string> subcommands(const std::string &help)
{
    std::vector<std::string> names;
    size_t at = help.find("\nSubcommands:\n");
    if (at == std::string::npos)
        return names;
    std::regex entry("^  ([a-z][a-z-]*) ");
    size_t start = at + 14;
    while (start < help.size()) {
        size_t end = help.find('\n', start);
        std::string line = help.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::smatch m;
        if (!std::regex_search(line, m, entry))
            break;
        names.push_back(m[1]);
        if (end == std::string::npos)
            break;
        start = end + 1;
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
        std::regex long_option("--[a-z][a-z-]*");
        for (std::sregex_iterator i(help.out.begin(), help.out.end(), long_option), end; i != end; ++i)
            options.insert(i->str());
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
