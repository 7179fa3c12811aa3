/*
 * Registers a "patch" subcommand that accepts any extra arguments, then only reports an error and
 * sets the error status.
 */
#include <CLI/CLI.hpp>

#include "tool/tool.h"

void add_patch_command(CLI::App &app)
{
    CLI::App *command = app.add_subcommand("patch", "(not built yet)");
    command->allow_extras();
    command->callback([] {
        tool_error("patch: not built yet");
        tool_status = STATUS_ERROR;
    });
}
