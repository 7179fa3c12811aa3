// quorvik-tool export IMAGE LEVEL -o DIR | --all DIR [--palette-set N] [--palette-file FILE.pal] [--force]
#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <vector>

#include "io/host.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "tool/cli/command_line.h"
#include "tool/cmd/commands.h"
#include "tool/lib/map.h"
#include "tool/lib/tiled_level.h"
#include "tool/lib/tool.h"

// Options of export; level and palette_set stay strings until check_export parses them into first
// and set.
struct ExportOptions {
    ImageArgument image;
    std::string level, output, all, palette_set = "0", palette_file;
    // first..last is the inclusive range of levels written, set the parsed palette set; all three
    // are filled by check_export.
    int first = 0, last = 0, set = 0;
    bool force = false;
};

// Parses the palette set first, then requires either --all alone or LEVEL with -o together.
static bool check_export(ExportOptions &o)
{
    if (!parse_option_number("export", o.palette_set, 0, MAP_PALETTE_SETS - 1, "the palette set", o.set))
        return false;
    bool all = !o.all.empty();
    // Traced: --all with LEVEL gives true == true, refused; nothing given gives false == false,
    // refused; LEVEL without -o fails the second clause.
    if (all == (!o.level.empty() || !o.output.empty()) || (!all && (o.level.empty() || o.output.empty()))) {
        argument_error("export: give LEVEL and -o DIR, or --all DIR");
        return false;
    }
    // --all covers every level, 0 to LEVEL_COUNT - 1; a single LEVEL narrows the range to first ==
    // last.
    o.first = 0;
    o.last = LEVEL_COUNT - 1;
    if (!all && !parse_option_number("export", o.level, 0, LEVEL_COUNT - 1, "LEVEL", o.first))
        return false;
    if (!all)
        o.last = o.first;
    return true;
}

static int run_export(const ExportOptions &o)
{
    NesColourTable colours = editor_colour_table();
    if (!o.palette_file.empty() && !read_colours(o.palette_file, colours))
        return STATUS_ERROR;
    std::string problem;
    bool all = !o.all.empty();
    // One call writes the whole range into the --all folder, or into -o's folder for one level.
    bool written = export_tiled_levels(*o.image.opened.image, o.first, o.last, o.set, all ? o.all : o.output,
                                       {o.image.path}, o.force, &colours, problem);
    if (!shown(written, problem))
        return STATUS_ERROR;
    // What was written, where: the map to open, and its tileset beside it.
    auto name = [](const char *stem, int l, const char *extension) { return tiled_level_name(stem, l, extension); };
    // With --all the report names the first and last file of each kind rather than all of them.
    if (all)
        report_written(o.all, "levels 0 to %d for Tiled, %s .. %s, with their tilesets %s .. %s and their %s",
                       LEVEL_COUNT - 1, name("level", 0, "tmx").c_str(), name("level", LEVEL_COUNT - 1, "tmx").c_str(),
                       name("structures", 0, "tsx").c_str(), name("structures", LEVEL_COUNT - 1, "tsx").c_str(),
                       ".png");
    else
        report_written(in_folder(o.output, name("level", o.first, "tmx")),
                       "level %d for Tiled, with its tileset %s and %s", o.first,
                       name("structures", o.first, "tsx").c_str(), name("structures", o.first, "png").c_str());
    return STATUS_OK;
}

Command add_export_command(CLI::App &command)
{
    command.description("Write a level as a Tiled map with its structures as a tileset, for import.");
    auto o = std::make_shared<ExportOptions>();
    command.add_option("IMAGE", o->image.path, "the image, e.g. megaman3.nes")->required()->option_text(" ");
    command.add_option("LEVEL", o->level, "level 0 to 18 (not with --all)")->option_text(" ");
    command.add_option("-o,--output", o->output, "the existing folder to write into")->option_text("DIR");
    command.add_option("--all", o->all, "every level into this existing folder")->option_text("DIR");
    command.add_option("--palette-set", o->palette_set, "palette set 0 to 3 of the tileset (default 0)")
        ->option_text("N");
    add_palette_file_option(command, o->palette_file);
    command.add_flag("--force", o->force, "replace existing files");
    command.footer("Writes level-LL.tmx, structures-LL.tsx and structures-LL.png (LL = 00 .. 18).\n"
                   "Open level-LL.tmx in Tiled; 'quorvik-tool import' brings the level back.");
    // No inputs or outputs are listed: the output is a folder, so it is not checked against IMAGE.
    Command setup{[o] { return run_export(*o); }, {&o->image}};
    setup.check = [o] { return check_export(*o); };
    return setup;
}
