// The commands of quorvik-tool. Each adds its description, options and
// subcommands to the parser's command that main made for it under its name,
// and gives back what runs it once the command line is parsed: its options
// live in that function, captured by it, and it returns the command's
// ToolStatus, which is the program's exit status.
//
// To add a command: write CommandRun add_NAME_command(CLI::App &command)
// beside its run function in cmd/NAME.cpp, and put {"NAME",
// add_NAME_command} into TOOL_COMMANDS (main.cpp) where --help should list
// it.
#pragma once

#include <functional>

namespace CLI {
class App;
}

using CommandRun = std::function<int()>;

struct ToolCommand {
    const char *name;
    CommandRun (*add)(CLI::App &command);
};

CommandRun add_info_command(CLI::App &command);
CommandRun add_diff_command(CLI::App &command);
CommandRun add_map_command(CLI::App &command);
CommandRun add_patch_command(CLI::App &command);
CommandRun add_header_command(CLI::App &command);
CommandRun add_init_command(CLI::App &command);
CommandRun add_export_command(CLI::App &command);
CommandRun add_import_command(CLI::App &command);
CommandRun add_chr_command(CLI::App &command);
CommandRun add_text_command(CLI::App &command);
CommandRun add_merge_command(CLI::App &command);
CommandRun add_git_setup_command(CLI::App &command);
CommandRun add_check_command(CLI::App &command);
CommandRun add_usage_command(CLI::App &command);
