#include <CLI/CLI.hpp>

#include "tool/tool.h"

void add_info_command(CLI::App &app)
{
    CLI::App *command = app.add_subcommand("info", "(not built yet)");
    command->allow_extras();
    command->callback([] {
        tool_error("info: not built yet");
        tool_status = STATUS_ERROR;
    });
}
