// quorvik-tool import IMAGE MAP -o OUT [--force] [--dry-run]
#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <vector>

#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "tool/cmd/commands.h"
#include "tool/cmd/reports.h"
#include "tool/lib/diff.h"
#include "tool/lib/tiled_level.h"
#include "tool/lib/tool.h"

struct ImportOptions {
    ImageArgument image;
    std::string map, output;
    bool force = false, dry_run = false;
};

static int run_import(const ImportOptions &o)
{
    std::vector<uint8_t> file;
    // The map file is read under TILED_MAP_LIMIT rather than the default input limit.
    if (!load_input(o.map, file, TILED_MAP_LIMIT))
        return STATUS_ERROR;
    const RomImage &image = *o.image.opened.image;
    // The import edits a copy; the original stays for the CRC check and the diff.
    std::unique_ptr<RomImage> imported(new RomImage(image));
    // Filled by import_tiled_map; its ignored layers, image CRC32 and level are read below.
    static TiledMap map;
    std::string problem;
    if (!import_tiled_map(*imported, file, map, problem)) {
        tool_error("%s: %s", o.map.c_str(), problem.c_str());
        return STATUS_ERROR;
    }
    for (const std::string &name : map.ignored)
        tool_note("%s: layer \"%s\" is not one of export's; ignored", o.map.c_str(), name.c_str());
    // A CRC32 mismatch only warns and the import goes on; a map with no CRC32 is named as "(none
    // given)".
    const std::string crc = image_crc32_text(image.bytes, sizeof image.bytes);
    if (map.image_crc32 != crc)
        tool_warning("%s: the map was exported from an image with CRC32 %s, %s has %s", o.map.c_str(),
                     map.image_crc32.empty() ? "(none given)" : map.image_crc32.c_str(), o.image.path.c_str(),
                     crc.c_str());
    ImageDiff diff = compare_images({o.image.path, image.bytes, sizeof image.bytes},
                                    {o.output, imported->bytes, sizeof imported->bytes});
    // A dry run prints the diff and writes nothing; status 0 even when bytes differ.
    if (o.dry_run)
        return print_diff(diff, false, false) ? STATUS_OK : STATUS_ERROR;
    if (!store_output(o.output, imported->bytes, sizeof imported->bytes, o.force))
        return STATUS_ERROR;
    // map.level is printed with %lld, and the count comes from the diff taken above.
    report_written(o.output, "level %lld from %s, %ld bytes changed", map.level, o.map.c_str(), diff.differing);
    return STATUS_OK;
}

Command add_import_command(CLI::App &command)
{
    command.description("Write a level exported to Tiled, and edited there, back into an image.");
    auto o = std::make_shared<ImportOptions>();
    command.add_option("IMAGE", o->image.path, "the image the level goes into")->required()->option_text(" ");
    command.add_option("MAP", o->map, "level-LL.tmx, or the map as Tiled saved it (TMX or JSON)")
        ->required()
        ->option_text(" ");
    command.add_option("-o,--output", o->output, "the image to write")->option_text("OUT");
    command.add_flag("--force", o->force, "replace an existing OUT");
    command.add_flag("--dry-run", o->dry_run, "write nothing; print the changes in diff's line format");
    command.footer("OUT is never IMAGE or MAP. The screens layer gives the screen order, the structures layer\n"
                   "the cells of the layouts, the sprites layer the sprite list.");
    // IMAGE and MAP are both compared with OUT, so neither can be overwritten.
    Command setup{[o] { return run_import(*o); }, {&o->image}, {&o->map}, {&o->output}};
    // Only OUT or --dry-run is required here; the map's content is judged later, in run_import.
    setup.check = [o] {
        if (!o->output.empty() || o->dry_run)
            return true;
        argument_error("import: give -o OUT, or --dry-run");
        return false;
    };
    return setup;
}
