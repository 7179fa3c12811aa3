// quorvik-tool import IMAGE MAP -o OUT [--force] [--dry-run]
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "tool/cli/commands.h"
#include "tool/lib/diff.h"
#include "tool/lib/map.h"
#include "tool/lib/tiled_level.h"
#include "tool/lib/tool.h"

struct ImportOptions {
    std::string image, map, output;
    bool force = false, dry_run = false;
};

static int run_import(const ImportOptions &options)
{
    if (options.output.empty() && !options.dry_run) {
        argument_error("import: give -o OUT, or --dry-run");
        return STATUS_ERROR;
    }
    if (!options.output.empty() && output_is_input(options.output, {options.image, options.map}))
        return STATUS_ERROR;
    std::vector<uint8_t> image, file;
    if (!read_input_file(options.image, image) || !read_input_file(options.map, file, TILED_MAP_LIMIT))
        return STATUS_ERROR;
    if (image.size() != (size_t)ROM_IMAGE_SIZE) {
        tool_error("%s: %zu bytes, not %d: export and import work on whole images", options.image.c_str(),
                   image.size(), ROM_IMAGE_SIZE);
        return STATUS_ERROR;
    }
    static TiledMap map;
    std::string problem;
    if (!import_tiled_map(image, file, map, problem)) {
        tool_error("%s: %s", options.map.c_str(), problem.c_str());
        return STATUS_ERROR;
    }
    for (const std::string &name : map.ignored)
        tool_note("%s: layer \"%s\" is not one of export's; ignored", options.map.c_str(), name.c_str());
    const std::string crc = image_crc32_text(image.data(), image.size());
    if (map.image_crc32 != crc)
        tool_warning("%s: the map was exported from an image with CRC32 %s, %s has %s", options.map.c_str(),
                     map.image_crc32.empty() ? "(none given)" : map.image_crc32.c_str(), options.image.c_str(),
                     crc.c_str());

    if (options.dry_run) {
        bool differ = false;
        DiffInput before{options.image, image.data(), image.size()}, after{options.output, map_image.bytes,
                                                                          (size_t)ROM_IMAGE_SIZE};
        if (!write_image_diff(before, after, false, false, stdout, differ) || fflush(stdout) != 0) {
            tool_error("standard output: could not be written");
            return STATUS_ERROR;
        }
        return STATUS_OK;
    }
    if (!write_output_file(options.output, map_image.bytes, ROM_IMAGE_SIZE, options.force))
        return STATUS_ERROR;
    size_t changed = 0;
    for (size_t i = 0; i < image.size(); i++)
        changed += image[i] != map_image.bytes[i];
    report_written(options.output, "level %lld from %s, %zu bytes changed", map.level, options.map.c_str(), changed);
    return STATUS_OK;
}

CommandRun add_import_command(CLI::App &command)
{
    command.description("Write a level exported to Tiled, and edited there, back into an image.");
    auto options = std::make_shared<ImportOptions>();
    command.add_option("IMAGE", options->image, "the image the level goes into")->required()->option_text(" ");
    command.add_option("MAP", options->map, "level-LL.tmx, or the map as Tiled saved it (TMX or JSON)")
        ->required()
        ->option_text(" ");
    command.add_option("-o,--output", options->output, "the image to write")->option_text("OUT");
    command.add_flag("--force", options->force, "replace an existing OUT");
    command.add_flag("--dry-run", options->dry_run, "write nothing; print the changes in diff's line format");
    command.footer("OUT is never IMAGE or MAP. The screens layer gives the screen order, the structures layer\n"
                   "the cells of the layouts, the sprites layer the sprite list.");
    return [options] { return run_import(*options); };
}
