// quorvik-tool diff OLD NEW [--summary] [--json] [--picture DIR
// [--palette-file FILE.pal] [--force]]: compare_images of two files read
// whole, an image and a dump without its header compared aligned, shown as
// print_diff writes it; with --picture both must be images the editor reads,
// and the change pictures (change_pictures.h) change neither the text nor
// the status.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "rom/ines.h"
#include "rom/rom_image.h"
#include "tool/cli/command_line.h"
#include "tool/cmd/commands.h"
#include "tool/cmd/reports.h"
#include "tool/lib/change_pictures.h"
#include "tool/lib/diff.h"
#include "tool/lib/header.h"
#include "tool/lib/tool.h"

struct DiffOptions {
    ImageArgument old_image, new_image;
    std::string picture, palette_file;
    bool summary = false, json = false, force = false;
};

static int run_diff(const DiffOptions &o)
{
    const std::string &old_path = o.old_image.path, &new_path = o.new_image.path;
    NesColourTable colours = editor_colour_table();
    if (!o.palette_file.empty() && !read_colours(o.palette_file, colours))
        return STATUS_ERROR;
    std::vector<uint8_t> old_bytes, new_bytes;
    if (o.picture.empty()) {
        if (!load_input(old_path, old_bytes) || !load_input(new_path, new_bytes))
            return STATUS_ERROR;
    } else {
        old_bytes = o.old_image.opened.file;
        new_bytes = o.new_image.opened.file;
    }
    // An image and a dump without its header are compared aligned: the
    // dump borrows the image's header, so that equal bytes meet.
    DiffInput old_input{old_path, nullptr, 0}, new_input{new_path, nullptr, 0};
    auto headered = [](const std::vector<uint8_t> &file) {
        return file.size() == (size_t)ROM_IMAGE_SIZE && has_ines_magic(file.data(), file.size());
    };
    auto lend_header = [](const std::vector<uint8_t> &from, std::vector<uint8_t> &to, DiffInput &input) {
        to.insert(to.begin(), from.begin(), from.begin() + INES_HEADER_SIZE);
        input.header_lent = true;
    };
    if (headered(old_bytes) && is_headerless_image(new_bytes)) {
        tool_warning("%s has an iNES header and %s has none: compared aligned, byte 0 of %s with byte 16 of %s",
                     old_path.c_str(), new_path.c_str(), new_path.c_str(), old_path.c_str());
        lend_header(old_bytes, new_bytes, new_input);
    } else if (is_headerless_image(old_bytes) && headered(new_bytes)) {
        tool_warning("%s has no iNES header and %s has one: compared aligned, byte 0 of %s with byte 16 of %s",
                     old_path.c_str(), new_path.c_str(), old_path.c_str(), new_path.c_str());
        lend_header(new_bytes, old_bytes, old_input);
    } else if (old_bytes.size() != new_bytes.size()) {
        tool_warning("%s is %zu bytes and %s is %zu bytes: compared the first %zu bytes only", old_path.c_str(),
                     old_bytes.size(), new_path.c_str(), new_bytes.size(),
                     std::min(old_bytes.size(), new_bytes.size()));
    }
    // The names follow the editor's layout; in an image of another size (a
    // dump without its header, a trainer) they would be shifted.
    if (old_bytes.size() != (size_t)ROM_IMAGE_SIZE || new_bytes.size() != (size_t)ROM_IMAGE_SIZE)
        tool_warning("the editor's image is %d bytes; bytes are named by its layout all the same", ROM_IMAGE_SIZE);

    old_input.bytes = old_bytes.data();
    old_input.size = old_bytes.size();
    new_input.bytes = new_bytes.data();
    new_input.size = new_bytes.size();
    ImageDiff diff = compare_images(old_input, new_input);
    if (!print_diff(diff, o.summary, o.json))
        return STATUS_ERROR;
    if (!o.picture.empty()) {
        std::vector<std::string> written;
        std::string problem;
        if (!write_change_pictures(*o.old_image.opened.image, *o.new_image.opened.image, o.picture,
                                   {old_path, new_path}, colours, o.force, written, problem)) {
            shown(false, problem);
            return STATUS_ERROR;
        }
        // On standard error: the text on standard output stays diff's own.
        for (const std::string &line : written)
            tool_note("%s, old left, new right", line.c_str());
    }
    return diff.differ ? STATUS_NO : STATUS_OK;
}

Command add_diff_command(CLI::App &command)
{
    command.description("Name every byte that differs between two images as the editor sees it: one line per "
                        "byte, offset, place, table and indices, old -> new in hex. Status 0 same, 1 different, 2 "
                        "trouble.");
    auto o = std::make_shared<DiffOptions>();
    command.add_option("OLD", o->old_image.path, "the image before (e.g. a backup)")->required();
    command.add_option("NEW", o->new_image.path, "the image after")->required();
    command.add_flag("--summary", o->summary, "count the differing bytes per level and table instead");
    command.add_flag("--json", o->json, "one JSON document on standard output");
    command.add_option("--picture", o->picture,
                       "also write level-NN.png of each level whose screens differ (old left, new right, changes "
                       "outlined) and chr.png of the changed CHR pages into this existing folder")
        ->option_text("DIR");
    add_palette_file_option(command, o->palette_file);
    command.add_flag("--force", o->force, "replace existing pictures");
    Command setup{[o] { return run_diff(*o); }, {&o->old_image, &o->new_image}};
    setup.check = [o] {
        if (o->picture.empty() && (!o->palette_file.empty() || o->force)) {
            argument_error("diff: --palette-file and --force go with --picture DIR");
            return false;
        }
        // The text compares any two files; the pictures are of images.
        o->old_image.wanted = o->new_image.wanted = !o->picture.empty();
        return true;
    };
    return setup;
}
