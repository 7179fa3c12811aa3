#include <CLI/CLI.hpp>

#include "tool/tool.h"

void add_map_command(CLI::App &app)
{
    CLI::App *command = app.add_subcommand("map", "(not built yet)");
    command->allow_extras();
    command->callback([] {
        tool_error("map: not built yet");
        tool_status = STATUS_ERROR;
    });
}
