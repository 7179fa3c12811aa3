// quorvik-tool: checks an image, draws whole levels, names every change
// between two images, and makes and applies patches. See tool.h for the
// conventions every command keeps.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "tool/tool.h"

int main(int argc, char **argv)
{
    CLI::App app{"Companion of the quorvik level editor: check an image, draw whole levels, "
                 "review changes, make and apply patches.",
                 TOOL_NAME};
    app.set_version_flag("--version", std::string(TOOL_NAME) + " " + TOOL_VERSION);
    app.require_subcommand(1, 1);
    app.fallthrough(false);
    add_info_command(app);
    add_diff_command(app);
    add_map_command(app);
    add_patch_command(app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        if (e.get_exit_code() == 0)   // --help and --version
            return app.exit(e);
        tool_error("%s", e.what());
        fprintf(stderr, "usage: %s <command> [<args>]; '%s <command> --help' for more\n", TOOL_NAME, TOOL_NAME);
        return STATUS_ERROR;
    }
    return tool_status;
}
