// quorvik-tool export IMAGE LEVEL -o DIR | --all DIR [--palette-set N] [--palette-file FILE.pal] [--force]
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "io/host.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "tool/cli/command_line.h"
#include "tool/cli/commands.h"
#include "tool/lib/map.h"
#include "tool/lib/tiled_level.h"
#include "tool/lib/tool.h"

struct ExportOptions {
    std::string image, level, output, all, palette_set = "0", palette_file;
    bool force = false;
};

static int run_export(const ExportOptions &options)
{
    int palette_set = 0, level = 0;
    if (!parse_option_number("export", options.palette_set, 0, MAP_PALETTE_SETS - 1, "the palette set", palette_set))
        return STATUS_ERROR;
    bool all = !options.all.empty();
    if (all == (!options.level.empty() || !options.output.empty()) ||
        (!all && (options.level.empty() || options.output.empty()))) {
        argument_error("export: give LEVEL and -o DIR, or --all DIR");
        return STATUS_ERROR;
    }
    if (!all && !parse_option_number("export", options.level, 0, LEVEL_COUNT - 1, "LEVEL", level))
        return STATUS_ERROR;
    NesColourTable colours = editor_colour_table();
    if (!options.palette_file.empty() && !read_palette_file(options.palette_file, colours))
        return STATUS_ERROR;
    std::vector<uint8_t> image;
    if (!read_input_file(options.image, image))
        return STATUS_ERROR;
    if (image.size() != (size_t)ROM_IMAGE_SIZE) {
        tool_error("%s: %zu bytes, not %d: export and import work on whole images", options.image.c_str(),
                   image.size(), ROM_IMAGE_SIZE);
        return STATUS_ERROR;
    }
    load_map_image(image.data(), image.size());
    if (!export_tiled_levels(all ? 0 : level, all ? LEVEL_COUNT - 1 : level, palette_set,
                             image_crc32_text(image.data(), image.size()), all ? options.all : options.output,
                             {options.image}, options.force, &colours))
        return STATUS_ERROR;
    // What was written, where: the map to open, and its tileset beside it.
    auto name = [](const char *stem, int l, const char *extension) { return tiled_level_name(stem, l, extension); };
    if (all)
        report_written(options.all, "levels 0 to %d for Tiled, %s .. %s, with their tilesets %s .. %s and their %s",
                       LEVEL_COUNT - 1, name("level", 0, "tmx").c_str(), name("level", LEVEL_COUNT - 1, "tmx").c_str(),
                       name("structures", 0, "tsx").c_str(), name("structures", LEVEL_COUNT - 1, "tsx").c_str(),
                       ".png");
    else
        report_written(in_folder(options.output, name("level", level, "tmx")), "level %d for Tiled, with its tileset %s and %s",
                       level, name("structures", level, "tsx").c_str(), name("structures", level, "png").c_str());
    return STATUS_OK;
}

CommandRun add_export_command(CLI::App &command)
{
    command.description("Write a level as a Tiled map with its structures as a tileset, for import.");
    auto options = std::make_shared<ExportOptions>();
    command.add_option("IMAGE", options->image, "the image, e.g. megaman3.nes")->required()->option_text(" ");
    command.add_option("LEVEL", options->level, "level 0 to 18 (not with --all)")->option_text(" ");
    command.add_option("-o,--output", options->output, "the existing folder to write into")->option_text("DIR");
    command.add_option("--all", options->all, "every level into this existing folder")->option_text("DIR");
    command.add_option("--palette-set", options->palette_set, "palette set 0 to 3 of the tileset (default 0)")
        ->option_text("N");
    add_palette_file_option(command, options->palette_file);
    command.add_flag("--force", options->force, "replace existing files");
    command.footer("Writes level-LL.tmx, structures-LL.tsx and structures-LL.png (LL = 00 .. 18).\n"
                   "Open level-LL.tmx in Tiled; 'quorvik-tool import' brings the level back.");
    return [options] { return run_export(*options); };
}
