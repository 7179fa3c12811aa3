// What the programs decide about the system they run on, as pure choices:
// the Windows console's code page, whether a console is kept open at the
// end, and the launcher init writes.
#include <gtest/gtest.h>

#include "io/files.h"
#include "io/host.h"

TEST(Host, AConsoleGetsUtf8ForTheRunRedirectedOutputNothing)
{
    struct Case {
        bool output_console, error_console;
        unsigned current, expected;
    } cases[] = {
        {true, true, 850, 65001},    // cmd's usual page: é would show as ├⌐
        {true, false, 437, 65001},   // standard error redirected
        {false, true, 1252, 65001},  // standard output redirected, messages to the console
        {true, true, 65001, 0},      // already UTF-8: nothing to change or put back
        {false, false, 850, 0},      // both into files or pipes: the bytes as on Linux
    };
    for (const Case &c : cases)
        EXPECT_EQ(console_page_for_run(c.output_console, c.error_console, c.current), c.expected)
            << c.output_console << c.error_console << " " << c.current;
}

TEST(Host, OnlyAConsoleOfItsOwnIsKeptOpen)
{
    EXPECT_TRUE(console_to_keep_open(1, true));    // a double-click: the console closes with the program
    EXPECT_FALSE(console_to_keep_open(2, true));   // cmd or PowerShell shares it and stays
    EXPECT_FALSE(console_to_keep_open(0, false));  // no console at all
    EXPECT_FALSE(console_to_keep_open(1, false));  // no key can be read from it
}

TEST(Host, TheLauncherStartsTheProgramInItsOwnFolder)
{
    EXPECT_EQ(launcher_text("C:\\Program Files/quorvik\\quorvik.exe", false),
              "@echo off\r\nstart \"\" /d \"%~dp0.\" \"C:\\Program Files\\quorvik\\quorvik.exe\"\r\n");
    // Read as UTF-8 where the console's page lacks a letter; "%" is no
    // variable.
    EXPECT_EQ(launcher_text("D:\\100% Ω\\quorvik.exe", true),
              "@echo off\r\nchcp 65001 >nul\r\nstart \"\" /d \"%~dp0.\" \"D:\\100%% Ω\\quorvik.exe\"\r\n");
}

// quorvik-tool.cmd, which init writes beside the image: the tool by its full
// path, every argument, the status it ends with.
TEST(Host, TheForwarderRunsTheToolWithEveryArgument)
{
    EXPECT_EQ(forwarder_text("C:\\Program Files/quorvik\\quorvik-tool.exe", false),
              "@echo off\r\n\"C:\\Program Files\\quorvik\\quorvik-tool.exe\" %*\r\n");
    // Read as UTF-8, and the console's own page put back, status kept.
    EXPECT_EQ(forwarder_text("D:\\100% Ω\\quorvik-tool.exe", true),
              "@echo off\r\nsetlocal\r\n"
              "for /f \"tokens=2 delims=:.\" %%p in ('chcp') do set page=%%p\r\n"
              "chcp 65001 >nul\r\n"
              "\"D:\\100%% Ω\\quorvik-tool.exe\" %*\r\n"
              "set status=%errorlevel%\r\nchcp %page% >nul\r\nexit /b %status%\r\n");
}

// What a double-clicked quorvik-tool.exe says in its window.
TEST(Host, ADoubleClickedToolSaysHowToRunIt)
{
    std::string text = command_line_program_text("quorvik-tool", "C:\\Users\\you\\quorvik");
    EXPECT_EQ(text.rfind("quorvik-tool is a command-line program", 0), 0u) << text;
    EXPECT_NE(text.find("cmd"), std::string::npos) << text;
    EXPECT_NE(text.find("\n  quorvik-tool --help\n"), std::string::npos) << text;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start))
        EXPECT_LE(end - start, 79u) << text.substr(start, end - start);
}

// A name whose end the eye would miss is quoted in messages.
TEST(Host, NamesWithAnEndNotSeenAreQuoted)
{
#ifdef _WIN32
    const std::string q = "\"";
#else
    const std::string q = "'";
#endif
    struct Case {
        const char *name;
        bool quoted;
    } cases[] = {
        {"hack2.bps ", true}, {" hack2.bps", true}, {"hack2.bps.", true}, {"maps/level.", true},
        {"hack2.bps", false}, {".gitignore", false}, {".", false},        {"..", false},
        {"../maps", false},   {"maps/..", false},    {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shown_name(c.name), c.quoted ? q + c.name + q : std::string(c.name)) << "[" << c.name << "]";
}
