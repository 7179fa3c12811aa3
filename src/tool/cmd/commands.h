// Every command of quorvik-tool, in the order --help lists them: the name
// typed and the stem of its file, cmd/STEM.cpp, which defines
// Command add_STEM_command(CLI::App &command) (command.h). A new command is
// that file and one row here.
#pragma once

#include "tool/cmd/command.h"

// One X row per command in --help order: the first argument is the name typed, the second the stem
// of the add function. A macro applies X to every row; adding a command is one row here and its
// cmd/STEM.cpp. Rows end in backslashes, so a comment may not sit between them.
#define TOOL_COMMANDS(X)                                                                                              \
    X("info", info)                                                                                                   \
    X("check", check)                                                                                                 \
    X("usage", usage)                                                                                                 \
    X("diff", diff)                                                                                                   \
    X("map", map)                                                                                                     \
    X("patch", patch)                                                                                                 \
    X("release", release)                                                                                             \
    X("header", header)                                                                                               \
    X("init", init)                                                                                                   \
    X("export", export)                                                                                               \
    X("import", import)                                                                                               \
    X("chr", chr)                                                                                                     \
    X("text", text)                                                                                                   \
    X("merge", merge)                                                                                                 \
    X("git-setup", git_setup)

namespace CLI {
// Declared only, so this header needs no CLI11 include; functions here take CLI::App by reference.
class App;
}

// Each row becomes a declaration, e.g. X("chr", chr) gives Command add_chr_command(CLI::App
// &command); the name argument is unused here.
#define DECLARE_TOOL_COMMAND(name, stem) Command add_##stem##_command(CLI::App &command);
TOOL_COMMANDS(DECLARE_TOOL_COMMAND)
#undef DECLARE_TOOL_COMMAND
