// quorvik-tool: checks an image, draws whole levels, names every change
// between two images, makes and applies patches, and takes CHR pages out to
// PNG and back. See tool.h for the conventions every command keeps.
#include <CLI/CLI.hpp>

#include "io/host.h"
#include "tool/command_line.h"
#include "tool/tool.h"

int main(int argc, char **argv)
{
    binary_standard_streams();
    utf8_arguments(argc, argv);
    CLI::App app{"Companion of the quorvik level editor: check an image, draw whole levels, "
                 "review changes, make and apply patches, edit a level in Tiled, draw tiles.",
                 TOOL_NAME};
    app.set_version_flag("--version", std::string(TOOL_NAME) + " " + TOOL_VERSION);
    app.require_subcommand(1, 1);
    app.fallthrough(false);
    add_info_command(app);
    add_diff_command(app);
    add_map_command(app);
    add_patch_command(app);
    add_header_command(app);
    add_init_command(app);
    add_export_command(app);
    add_import_command(app);
    add_chr_command(app);

    return run_command_line(app, argc, argv);
}
