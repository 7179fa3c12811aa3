// quorvik-tool: checks an image, draws whole levels, names every change
// between two images, makes and applies patches, and takes CHR pages out to
// PNG and back. See tool.h for the conventions every command keeps.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstring>

#include "tool/tool.h"

static void print_usage()
{
    fprintf(stderr, "usage: %s <command> [<args>]; '%s <command> --help' for more\n", TOOL_NAME, TOOL_NAME);
}

int main(int argc, char **argv)
{
    CLI::App app{"Companion of the quorvik level editor: check an image, draw whole levels, "
                 "review changes, make and apply patches, draw tiles.",
                 TOOL_NAME};
    app.set_version_flag("--version", std::string(TOOL_NAME) + " " + TOOL_VERSION);
    app.require_subcommand(1, 1);
    app.fallthrough(false);
    add_info_command(app);
    add_diff_command(app);
    add_map_command(app);
    add_patch_command(app);
    add_chr_command(app);

    // As git does: a first word that is no command or option of the program
    // is named as such, rather than reported as a missing command.
    const char *unknown = nullptr;
    if (argc > 1 && argv[1][0] != '-') {
        try {
            app.get_subcommand(argv[1]);
        } catch (const CLI::OptionNotFound &) {
            unknown = "is not a command; the commands are info, diff, map, patch and chr";
        }
    } else if (argc > 1 && strcmp(argv[1], "-h") != 0 && strcmp(argv[1], "--help") != 0 &&
               strcmp(argv[1], "--version") != 0) {
        unknown = "is not an option of quorvik-tool (options go after the command)";
    }
    if (unknown) {
        tool_error("'%s' %s", argv[1], unknown);
        print_usage();
        return STATUS_ERROR;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        if (e.get_exit_code() == 0)   // --help and --version
            return app.exit(e);
        tool_error("%s", e.what());
        print_usage();
        return STATUS_ERROR;
    }
    return tool_status;
}
