#include <CLI/CLI.hpp>

#include "tool/tool.h"

void add_diff_command(CLI::App &app)
{
    CLI::App *command = app.add_subcommand("diff", "(not built yet)");
    command->allow_extras();
    command->callback([] {
        tool_error("diff: not built yet");
        tool_status = STATUS_ERROR;
    });
}
