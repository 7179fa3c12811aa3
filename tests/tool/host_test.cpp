// What the programs decide about the system they run on, as pure choices:
// the Windows console's code page, whether a console is kept open at the
// end, and the launcher init writes.
#include <gtest/gtest.h>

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
