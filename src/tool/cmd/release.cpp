// quorvik-tool release ORIGINAL HACK -o DIR [--name NAME] [--title TEXT]
//                      [--palette-file FILE.pal] [--date DATE] [--despite-errors] [--force]
// A hack put into the shape archives ask for (lib/release.h): the patches,
// verified, README.txt, the pictures and index.html, all made in memory
// before the first is written, then written into DIR by write_kit. The same
// inputs give the same bytes: nothing of this machine (date, paths) goes in
// unless --date says so.
#include <CLI/CLI.hpp>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "tool/cli/command_line.h"
#include "tool/cmd/commands.h"
#include "tool/cmd/release_page.h"
#include "tool/cmd/reports.h"
#include "tool/lib/release.h"
#include "tool/lib/tool.h"

// Filled by CLI11, then completed by check_release before run_release reads it: an empty name is
// derived from HACK's path and an empty title takes the name. run_release reads the two image
// arguments' opened images.
struct ReleaseOptions {
    ImageArgument original, hack;
    std::string output, name, title, date, palette_file;
    bool force = false, despite_errors = false;
};

// A kit's file names come from NAME: letters, digits, '-', '_', '.' and
// '+', so that the names work on every system and in every link of the page.
static bool name_character(char c)
{
    // The cast keeps bytes above 0x7F, such as those of UTF-8 letters, from reaching isalnum as
    // negative values, which the C library does not accept.
    return isalnum((unsigned char)c) || c == '-' || c == '_' || c == '.' || c == '+';
}

// A name passes with 1 to 100 characters, all from name_character, not starting with '.' or '-':
// "v1.2+fix" passes, ".hack" and "my hack" do not.
static bool valid_name(const std::string &name)
{
    if (name.empty() || name.size() > 100 || name[0] == '.' || name[0] == '-')
        return false;
    for (char c : name)
        if (!name_character(c))
            return false;
    return true;
}

// HACK's file name without its folders and extension, each run of other
// characters as one '-': "my hack é.nes" gives "my-hack".
static std::string default_name(const std::string &path)
{
    size_t separator = last_separator(path);
    std::string file = separator == std::string::npos ? path : path.substr(separator + 1);
    size_t dot = file.rfind('.');
    // dot > 0 keeps a file name that is only an extension: ".nes" keeps its dot here, and the
    // leading-'.' loop below turns it into "nes".
    if (dot != std::string::npos && dot > 0)
        file.erase(dot);
    std::string name;
    // An outside character becomes '-' only after something is written and when the last character
    // is not '-', so leading outsiders vanish and runs collapse: "my hack é" builds "my-hack-",
    // the two bytes of é adding nothing.
    for (char c : file)
        if (name_character(c))
            name += c;
        else if (!name.empty() && name.back() != '-')
            name += '-';
    while (!name.empty() && (name[0] == '.' || name[0] == '-'))
        name.erase(0, 1);
    while (!name.empty() && name.back() == '-')
        name.pop_back();
    // With "hack" as the fallback, the derived name always meets the rules valid_name checks.
    return name.empty() || name.size() > 100 ? "hack" : name;
}

// The name is settled first so that a missing title copies the derived name; a given --name is
// refused, never rewritten, and false stops the command.
static bool check_release(ReleaseOptions &o)
{
    if (o.name.empty())
        o.name = default_name(o.hack.path);
    else if (!valid_name(o.name)) {
        argument_error("release: --name '%s': the kit's file names are NAME.bps and NAME.ips; give a name of "
                       "letters, digits, '-', '_', '.' and '+', not beginning with '.' or '-'",
                       o.name.c_str());
        return false;
    }
    if (o.title.empty())
        o.title = o.name;
    return true;
}

// The kit's files as both texts list them, in the order they are written.
static std::vector<KitEntry> kit_entries(const ReleaseReport &r, const std::vector<KitFile> &files)
{
    // files holds only the patches and pictures here; the README and page entries go third and
    // fourth, where run_release inserts those files, so entries and the written files share one
    // order.
    std::vector<KitEntry> entries = {
        {files[0].name, printed("the BPS patch, %zu bytes", files[0].bytes.size())},
        {files[1].name, printed("the IPS patch, %zu bytes", files[1].bytes.size())},
        {"README.txt", "this kit in plain text"},
        {"index.html", "one page showing it all"},
    };
    // A picture's description comes from matching its name against every picture name the report's
    // levels, positions and CHR pages give; no match leaves it empty, and a later match overwrites
    // an earlier one.
    for (size_t i = 2; i < files.size(); i++) {
        const std::string &name = files[i].name;
        std::string what;
        for (const LevelChange &change : r.levels) {
            if (name == level_picture_name(change.level))
                what = printed("level %d, each changed screen before and after", change.level);
            for (int p : change.positions)
                for (bool after : {false, true})
                    if (name == screen_picture_name(change.level, p, after))
                        what = printed("level %d, position %d %s, 256x256", change.level, p, after ? "after" : "before");
        }
        for (const PageChange &page : r.chr_pages)
            if (name == chr_picture_name(page.page))
                what = printed("CHR page %d before and after", page.page);
        entries.emplace_back(name, what);
    }
    return entries;
}

static int run_release(ReleaseOptions &o)
{
    // A --palette-file that cannot be read ends the run with STATUS_ERROR before anything is
    // compared.
    NesColourTable colours = editor_colour_table();
    if (!o.palette_file.empty() && !read_colours(o.palette_file, colours))
        return STATUS_ERROR;
    const OpenedImage &original = o.original.opened, &hack = o.hack.opened;
    // Two arguments that open the same file leave nothing to release: STATUS_NO, status 1 in the
    // command's description.
    if (original.file == hack.file) {
        tool_error("release: %s and %s are the same image: nothing to release", original.path.c_str(),
                   hack.path.c_str());
        return STATUS_NO;
    }
    ReleaseReport report = release_report(original, hack);
    report.name = o.name;
    report.title = o.title;
    report.date = o.date;
    // Unless --despite-errors, errors refuse the release before anything is made; only findings
    // whose rule is an error are listed, warnings left out.
    if (report.errors && !o.despite_errors) {
        tool_error("release: check finds %ld error%s in %s; nothing written (--despite-errors releases it all the "
                   "same, and says so at the top of README.txt and the page):",
                   report.errors, report.errors == 1 ? "" : "s", hack.path.c_str());
        for (const Finding &f : report.findings)
            if (CHECK_RULES[f.rule].error)
                fprintf(stderr, "  %s\n", finding_line(f).c_str());
        return STATUS_NO;
    }
    std::vector<KitFile> files;
    std::string problem;
    // release_patches puts the BPS and IPS patches at files[0] and files[1] and release_pictures
    // appends the pictures; either failing stops the run with nothing written.
    if (!shown(release_patches(original, hack, o.name, files, problem), problem) ||
        !shown(release_pictures(*original.image, *hack.image, colours, report, files, problem), problem))
        return STATUS_ERROR;
    std::vector<KitEntry> entries = kit_entries(report, files);
    std::string readme = release_readme(report, entries, o.despite_errors);
    std::string page = release_page(report, entries, o.despite_errors);
    // The texts are inserted after entries are built, since the texts list the entries themselves.
    files.insert(files.begin() + 2, KitFile{"README.txt", std::vector<uint8_t>(readme.begin(), readme.end())});
    files.insert(files.begin() + 3, KitFile{"index.html", std::vector<uint8_t>(page.begin(), page.end())});
    // A kit file written over an input would lose it, whatever --force says.
    for (const KitFile &file : files)
        if (output_is_input(in_folder(o.output, file.name), {original.path, hack.path, o.palette_file}, problem)) {
            tool_error("%s", problem.c_str());
            return STATUS_ERROR;
        }
    // Every kit path was checked against every input before this one write; --force lets write_kit
    // replace the kit's own files in a folder that already holds files.
    if (!shown(write_kit(o.output, files, o.force, problem), problem))
        return STATUS_ERROR;
    // Everything but the two patches and the two texts is a picture.
    size_t pictures = files.size() - 4;
    report_written(o.output, "%s.bps, %s.ips, README.txt, index.html and %zu picture%s; %zu level%s and %zu CHR "
                   "page%s changed, %ld warning%s",
                   o.name.c_str(), o.name.c_str(), pictures, pictures == 1 ? "" : "s", report.levels.size(),
                   report.levels.size() == 1 ? "" : "s", report.chr_pages.size(),
                   report.chr_pages.size() == 1 ? "" : "s", report.warnings, report.warnings == 1 ? "" : "s");
    return STATUS_OK;
}

Command add_release_command(CLI::App &command)
{
    command.description("Put a finished hack into the shape archives ask for: NAME.bps and NAME.ips (each "
                        "verified), README.txt with the \"ROM / ISO information\" checksums, pictures of each "
                        "changed level, CHR page and screen, and index.html, one page showing it all. Status 0 "
                        "written, 1 refused (no image, nothing to release, check errors), 2 trouble.");
    // CLI11 writes into these fields while parsing, and both lambdas read them after this function
    // returns, so the options are shared rather than local.
    auto o = std::make_shared<ReleaseOptions>();
    command.add_option("ORIGINAL", o->original.path, "the clean image the patches apply to")->required();
    command.add_option("HACK", o->hack.path, "the edited image")->required();
    command.add_option("-o,--output", o->output, "the kit's folder (made when missing)")
        ->required()
        ->option_text("DIR");
    command.add_option("--name", o->name, "the patches' name, NAME.bps and NAME.ips (default: HACK's name)");
    command.add_option("--title", o->title, "the title of README.txt and the page (default: NAME)")
        ->option_text("TEXT");
    command.add_option("--date", o->date, "a date to give in README.txt and the page (default: none)");
    add_palette_file_option(command, o->palette_file);
    command.add_flag("--despite-errors", o->despite_errors,
                     "release a hack that check finds errors in, saying so at the top of README.txt and the page");
    command.add_flag("--force", o->force, "write into a DIR that holds files: the kit's own files are replaced, the "
                                          "rest kept");
    Command setup{[o] { return run_release(*o); }, {&o->original, &o->hack}, {&o->palette_file}};
    setup.check = [o] { return check_release(*o); };
    return setup;
}
