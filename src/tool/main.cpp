// quorvik-tool: checks an image, draws whole levels, names every change
// between two images, makes and applies patches, takes CHR pages out to PNG
// and back, and lets git diff and merge images. See cli/messages.h for the
// conventions every command keeps.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "io/host.h"
#include "quorvik_version.h"
#include "tool/cli/command_line.h"
#include "tool/cli/messages.h"
#include "tool/cmd/commands.h"

struct ToolCommand {
    const char *name;
    Command (*add)(CLI::App &command);
};

#define TOOL_COMMAND_ROW(name, stem) {name, add_##stem##_command},
constexpr ToolCommand TOOL_COMMAND_TABLE[] = {TOOL_COMMANDS(TOOL_COMMAND_ROW)};
#undef TOOL_COMMAND_ROW

int main(int argc, char **argv)
{
    binary_standard_streams();
    unicode_console();
    utf8_arguments(argc, argv);
    CLI::App app{"Companion of the quorvik level editor: check an image, draw whole levels, "
                 "review changes, make and apply patches, edit a level in Tiled, draw tiles.",
                 TOOL_NAME};
    // The flag prints and ends the run from its own callback, which the
    // parser calls before it checks that a command was named: its own
    // version flag throws instead, and unwinding costs a start as much as
    // the rest of it.
    app.add_flag_callback(
        "--version",
        [] {
            printf("%s %s\n", TOOL_NAME, QUORVIK_VERSION);
            exit(STATUS_OK);
        },
        "Display program version information and exit");
    app.require_subcommand(1, 1);
    app.fallthrough(false);
    // Options are "-x" and "--name" on every system: on Windows CLI11 would
    // also take "/x", and so read a path such as /tmp/out.png as an option.
    // Subcommands inherit the setting.
    app.allow_windows_style_options(false);
    // Building a command's options is most of what starting costs: a command
    // line that names a command gets that one alone, and --version none.
    const std::string first = argc > 1 ? argv[1] : "";
    bool named = std::any_of(std::begin(TOOL_COMMAND_TABLE), std::end(TOOL_COMMAND_TABLE),
                             [&](const ToolCommand &command) { return first == command.name; });
    std::vector<CommandRunner> runners;
    for (const ToolCommand &command : TOOL_COMMAND_TABLE) {
        if ((named && first != command.name) || first == "--version")
            continue;
        CLI::App *parsed_as = app.add_subcommand(command.name);
        runners.push_back({parsed_as, [setup = command.add(*parsed_as)] { return run_command(setup); }});
    }
    // Started by a double-click (no arguments, a console that closes with
    // it): what the program is and how to run it, kept in view until a key.
    // A run with arguments never waits, whoever started it.
    if (argc == 1 && console_of_its_own()) {
        fputs(command_line_program_text(TOOL_NAME, program_folder()).c_str(), stdout);
        keep_console_open();
        return STATUS_ERROR;
    }
    return run_command_line(app, argc, argv, runners);
}
