// quorvik-tool map IMAGE LEVEL -o OUT.png [--sprites] [--palette-set N] [--columns C]
//                  [--grid] [--scale K] [--palette-file FILE.pal] [--force]
// quorvik-tool map IMAGE --all DIR [the same options]
#include <CLI/CLI.hpp>

#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "tool/cli/command_line.h"
#include "tool/cmd/commands.h"
#include "tool/lib/map.h"
#include "tool/lib/tool.h"

// A whole decimal number within low..high, else one line naming what.
static bool parse_number(const std::string &text, int low, int high, const char *what, int &value)
{
    // Range and format messages are prefixed with "map", the command's name.
    return parse_option_number("map", text, low, high, what, value);
}

struct MapArguments {
    ImageArgument image;
    // These request values are only starting points: check_map overwrites palette_set, columns and
    // scale from the string fields below, and sets the level only in single-level mode.
    MapRequest request{0, 0, false, MAP_DEFAULT_COLUMNS, false, 1};
    // The numbers are taken as text so that check_map can check their ranges and name the option
    // in its error. The text defaults match the request's defaults.
    std::string level, output, all, palette_file, palette_set = "0", columns = std::to_string(MAP_DEFAULT_COLUMNS),
                                                          scale = "1";
    bool sprites = false, grid = false, force = false;
};

// The numbers and the picture's name, before any file is read.
static bool check_map(MapArguments &a)
{
    // check_map runs as the command's check, before run_map. It copies the flags and parsed
    // numbers into the request that run_map uses.
    MapRequest &request = a.request;
    request.sprites = a.sprites;
    request.grid = a.grid;
    // The allowed ranges are: palette set 0 to MAP_PALETTE_SETS-1, columns 1 to MAP_POSITIONS, and
    // scale 1 to MAP_MAX_SCALE. The first bad value stops the check, with its own message.
    if (!parse_number(a.palette_set, 0, MAP_PALETTE_SETS - 1, "the palette set", request.palette_set) ||
        !parse_number(a.columns, 1, MAP_POSITIONS, "the number of columns", request.columns) ||
        !parse_number(a.scale, 1, MAP_MAX_SCALE, "the scale", request.scale))
        return false;
    if (!a.all.empty()) {
        // --all draws every level, so giving a LEVEL or -o alongside it is rejected rather than
        // ignored.
        if (a.level.empty() && a.output.empty())
            return true;
        argument_error("map: --all DIR draws every level; it takes neither LEVEL nor -o");
        return false;
    }
    // Without --all, both LEVEL and -o are required.
    if (a.level.empty() || a.output.empty()) {
        argument_error("map: give LEVEL and -o OUT.png, or --all DIR");
        return false;
    }
    // LEVEL is parsed only in single-level mode. With --all, request.level keeps its starting
    // value and map_all_levels is given the request as a whole.
    if (!parse_number(a.level, 0, LEVEL_COUNT - 1, "LEVEL", request.level))
        return false;
    // The picture is a PNG: a file name that promises another format would
    // mislead. Standard output, a device or a FIFO (a pipe into a viewer,
    // /dev/null) has no format in its name.
    size_t dot = a.output.rfind('.');
    // The comparison ignores case: "map.Png" passes because the text from the last dot is ".Png".
    // Both "map" (no dot) and "map.jpg" are rejected.
    if (!written_in_place(a.output) && (dot == std::string::npos || strcasecmp(a.output.c_str() + dot, ".png") != 0)) {
        argument_error("map: the picture is a PNG; name it OUT.png, not '%s'", a.output.c_str());
        return false;
    }
    return true;
}

static int run_map(const MapArguments &a)
{
    // Colours start from the editor's table and are replaced when --palette-file is given. A file
    // that cannot be read gives status 2.
    NesColourTable colours = editor_colour_table();
    if (!a.palette_file.empty() && !read_colours(a.palette_file, colours))
        return STATUS_ERROR;
    // The image is dereferenced without a check, so it must already be open when run_map is
    // called.
    const RomImage &image = *a.image.opened.image;
    std::string problem;
    int width, height;
    // The picture size depends only on the column count. The messages multiply it by the scale;
    // for example, with the help text's 2048x2048 at 8 columns, --scale 2 reports 4096x4096.
    map_picture_size(a.request.columns, width, height);
    if (!a.all.empty()) {
        // Every level is written into the folder. A failure is passed to shown together with the
        // problem text and gives status 2.
        if (!shown(map_all_levels(image, a.all, {a.image.path}, a.request, a.force, &colours, problem), problem))
            return STATUS_ERROR;
        report_written(a.all, "level-00.png .. level-%02d.png, every level's 64 screens, %dx%d pixels each",
                       LEVEL_COUNT - 1, width * a.request.scale, height * a.request.scale);
        return STATUS_OK;
    }
    // A single level is drawn into memory first, so nothing is written if drawing fails.
    // store_output then writes it, replacing an existing file only with --force.
    std::vector<uint8_t> png;
    if (!shown(level_map_png(image, a.request, &colours, png, problem), problem) ||
        !store_output(a.output, png.data(), png.size(), a.force))
        return STATUS_ERROR;
    report_written(a.output, "level %d, its 64 screens, %dx%d pixels", a.request.level, width * a.request.scale,
                   height * a.request.scale);
    return STATUS_OK;
}

Command add_map_command(CLI::App &command)
{
    command.description("Draw a level's 64 map positions into one PNG, each screen as the editor composes it.");
    auto arguments = std::make_shared<MapArguments>();
    command.add_option("IMAGE", arguments->image.path, "the image, e.g. megaman3.nes")->required()->option_text(" ");
    command.add_option("LEVEL", arguments->level, "level 0 to 18 (not with --all)")->option_text(" ");
    command.add_option("-o,--output", arguments->output, "the PNG to write, its name ending in .png, or - for standard output")
        ->option_text("OUT.png");
    command.add_option("--all", arguments->all, "write level-00.png .. level-18.png into this existing folder")
        ->option_text("DIR");
    command.add_flag("--sprites", arguments->sprites, "label the sprites as sprite mode does");
    command.add_option("--palette-set", arguments->palette_set, "palette set 0 to 3 (default 0)")
        ->option_text("N");
    command.add_option("--columns", arguments->columns, "screens per row, 1 to 64 (default 8: 2048x2048; 64: one strip)")
        ->option_text("C");
    command.add_flag("--grid", arguments->grid, "draw each position's border, its position and layout numbers");
    command.add_option("--scale", arguments->scale, "repeat each pixel K x K times, K 1 to 4 (default 1)")
        ->option_text("K");
    add_palette_file_option(command, arguments->palette_file);
    command.add_flag("--force", arguments->force, "replace existing pictures");
    command.footer(printed("Either LEVEL -o OUT.png for one level, or --all DIR for level-00.png .. level-%02d.png.",
                           LEVEL_COUNT - 1));
    // The image argument is listed for opening and the output as the file to write. check_map is
    // attached below so that it runs before run_map.
    Command setup{[arguments] { return run_map(*arguments); }, {&arguments->image}, {}, {&arguments->output}};
    setup.check = [arguments] { return check_map(*arguments); };
    return setup;
}
