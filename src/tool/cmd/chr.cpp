// quorvik-tool chr export IMAGE -o OUT.png [--page P | --level L] [--palette-set N] [--subpalette S] [--force]
// quorvik-tool chr export IMAGE --all DIR [...]
// quorvik-tool chr import IMAGE PNG -o OUT [--page P | --level L] [...] [--force]
// quorvik-tool chr import IMAGE PNG --dry-run [--page P | --level L] [...]
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rom/chr_tiles.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "tool/cli/command_line.h"
#include "tool/cmd/commands.h"
#include "tool/cmd/reports.h"
#include "tool/lib/chr.h"
#include "tool/lib/diff.h"
#include "tool/lib/tool.h"

// The options of export and import, each taking its own.
struct ChrOptions {
    // Filled by run_command before run; run_export and run_import dereference opened.image without
    // checking it.
    ImageArgument image;
    // picture is import's PNG; output is export's OUT.png or import's OUT image; all is export's
    // --all folder.
    std::string picture, output, all, palette_file;
    // Replaced by read_colours when --palette-file is given; chosen_request stores a pointer to
    // this field, so a request must not outlive the options.
    NesColourTable colours = editor_colour_table();
    // -1 for page and level means the option was not given; chosen_request resolves that.
    int page = -1, level = -1, palette_set = 0, subpalette = 0;
    bool force = false, dry_run = false;
};

// With no --page, the page comes from level_chr_page of --level, or of level 0 when neither was
// given; e.g. --level 5 alone gives page level_chr_page(5). The level field itself is passed on
// unchanged, so it stays -1 when not given.
static ChrRequest chosen_request(const ChrOptions &options)
{
    ChrRequest request{options.page, options.level, options.palette_set, options.subpalette, &options.colours};
    if (request.page < 0)
        request.page = level_chr_page(options.level >= 0 ? options.level : 0);
    return request;
}

static bool check_export(const ChrOptions &options)
{
    // Exactly one of -o and --all: both empty or both given compare equal and are refused, e.g.
    // "-o a.png --all d" is true == true.
    if (options.all.empty() == options.output.empty()) {
        argument_error("chr export: give -o OUT.png for one page, or --all DIR for all %d", CHR_PAGE_COUNT);
        return false;
    }
    // --page is refused with --all, but --level is still accepted and reaches export_all_chr_pages
    // in the request.
    if (!options.all.empty() && options.page >= 0) {
        argument_error("chr export: --all DIR writes every page; it takes no --page");
        return false;
    }
    return true;
}

static int run_export(ChrOptions &options)
{
    // Colours are read before any PNG is built, so the palette file shapes every page written.
    if (!options.palette_file.empty() && !read_colours(options.palette_file, options.colours))
        return STATUS_ERROR;
    const RomImage &image = *options.image.opened.image;
    std::vector<std::string> notes;
    std::string problem;
    bool written;
    if (options.all.empty()) {
        std::vector<uint8_t> png;
        // && keeps store_output from running when chr_page_png failed, so no partial PNG is
        // written.
        written = shown(chr_page_png(image, chosen_request(options), options.output, png, notes, problem), problem) &&
                  store_output(options.output, png.data(), png.size(), options.force);
    } else {
        // With --all the library writes each page file itself into the folder, under the same
        // --force rule.
        written = shown(export_all_chr_pages(image, chosen_request(options), options.all, {options.image.path},
                                             options.force, notes, problem),
                        problem);
    }
    if (!written)
        return STATUS_ERROR;
    // chosen_request is recomputed only to name the page; options are unchanged since the write,
    // so it gives the same page.
    if (options.all.empty())
        report_written(options.output, "chr page %d, 128x128, indexed in its subpalette's four colours",
                       chosen_request(options).page);
    else
        report_written(options.all, "page-00.png .. page-%02d.png, every chr page, 128x128 each", CHR_PAGE_COUNT - 1);
    // Notes come after the written report, and only after success.
    for (const std::string &note : notes)
        tool_note("%s", note.c_str());
    return STATUS_OK;
}

static int run_import(ChrOptions &options)
{
    std::vector<uint8_t> png;
    if (!options.palette_file.empty() && !read_colours(options.palette_file, options.colours))
        return STATUS_ERROR;
    if (!load_input(options.picture, png, CHR_PNG_LIMIT))
        return STATUS_ERROR;
    const RomImage &image = *options.image.opened.image;
    // The copy is edited and the original kept, so the diff below can compare before and after.
    std::unique_ptr<RomImage> edited(new RomImage(image));
    ChrRequest request = chosen_request(options);
    std::string problem;
    // The problem is prefixed with the PNG's path rather than shown bare through shown.
    if (!import_chr_page(*edited, request, png.data(), png.size(), problem)) {
        tool_error("%s: %s", options.picture.c_str(), problem.c_str());
        return STATUS_ERROR;
    }
    // The edited bytes are named by OUT, which is empty under --dry-run without -o.
    ImageDiff diff = compare_images({options.image.path, image.bytes, sizeof image.bytes},
                                    {options.output, edited->bytes, sizeof edited->bytes});
    // A dry run writes nothing and gives status 0 even when bytes differ; only a failed print
    // gives an error.
    if (options.dry_run)
        return print_diff(diff, false, false) ? STATUS_OK : STATUS_ERROR;
    if (!store_output(options.output, edited->bytes, sizeof edited->bytes, options.force))
        return STATUS_ERROR;
    report_written(options.output, "chr page %d, %ld bytes changed", request.page, diff.differing);
    return STATUS_OK;
}

// The options both subcommands share: which page and which colours.
static void add_page_options(CLI::App *command, ChrOptions &options)
{
    // CLI11 checks the range only when the option is given, so the -1 default survives when it is
    // not.
    command->add_option("--page", options.page, "CHR page 0 to 31 (default: the level's start window)")
        ->check(CLI::Range(0, CHR_PAGE_COUNT - 1))
        ->option_text("P");
    command->add_option("--level", options.level,
                        "level 0 to 18: its start window's page, and its palette sets "
                        "(default: the first level starting on the page, else 0)")
        ->check(CLI::Range(0, LEVEL_COUNT - 1))
        ->option_text("L");
    command->add_option("--palette-set", options.palette_set, "palette set 0 to 3 (default 0)")
        ->check(CLI::Range(0, 3))
        ->option_text("N");
    command->add_option("--subpalette", options.subpalette, "subpalette 0 to 3 (default 0)")
        ->check(CLI::Range(0, 3))
        ->option_text("S");
    add_palette_file_option(*command, options.palette_file);
}

Command add_chr_command(CLI::App &command)
{
    command.description("Draw tiles: CHR pages out as indexed PNG and back in");
    // Exactly one of export and import, so the shared ChrOptions is filled by one subcommand only.
    command.require_subcommand(1, 1);
    // Shared, so the run and check lambdas keep the options alive after this function returns.
    auto options = std::make_shared<ChrOptions>();

    CLI::App *out = command.add_subcommand("export", "Write a CHR page as a 128x128 indexed PNG");
    out->add_option("IMAGE", options->image.path, "the image, e.g. megaman3.nes")->required()->option_text(" ");
    out->add_option("-o,--output", options->output, "the PNG to write")->option_text("OUT.png");
    out->add_option("--all", options->all, "write page-00.png .. page-31.png into this existing folder")
        ->option_text("DIR");
    add_page_options(out, *options);
    out->add_flag("--force", options->force, "replace existing pictures");
    out->footer("Each pixel's palette index is its tile pixel value 0 to 3; the palette is the subpalette's "
                "four colours.");

    CLI::App *in = command.add_subcommand("import", "Make a CHR page from a 128x128 PNG and write the image");
    in->add_option("IMAGE", options->image.path, "the image, e.g. megaman3.nes")->required()->option_text(" ");
    in->add_option("PNG", options->picture, "the picture: indexed, RGB, RGBA, grey or grey-alpha")
        ->required()
        ->option_text(" ");
    in->add_option("-o,--output", options->output, "the image to write (not with --dry-run)")->option_text("OUT");
    add_page_options(in, *options);
    in->add_flag("--force", options->force, "replace an existing output");
    in->add_flag("--dry-run", options->dry_run, "write nothing; print what would change, as diff does");
    in->footer("An indexed picture gives each pixel its palette index (0 to 3); any other picture must hold "
               "only the subpalette's four colours, exactly.");
    // Import's IMAGE and PNG are listed as inputs and OUT as the output, so run_command refuses an
    // OUT naming either; for export, picture is empty and is skipped, and the --all folder is not
    // compared.
    Command setup{[options, out] { return out->parsed() ? run_export(*options) : run_import(*options); },
                  {&options->image},
                  {&options->picture},
                  {&options->output}};
    // Runs before any file is read; out->parsed() tells which subcommand the line chose.
    setup.check = [options, out] {
        if (out->parsed())
            return check_export(*options);
        // As import: --dry-run needs no OUT.
        if (!options->output.empty() || options->dry_run)
            return true;
        argument_error("chr import: give -o OUT, or --dry-run");
        return false;
    };
    return setup;
}
