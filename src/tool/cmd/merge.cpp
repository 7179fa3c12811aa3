// quorvik-tool merge: a three-way merge of images in the editor's terms
// (image_merge.h), on its own or as git's merge driver (--git, set up by
// git-setup): git passes the ancestor, ours and theirs as temporary files
// and takes the result from ours' file; a non-zero status marks the image
// conflicted and leaves ours in it.
#include <CLI/CLI.hpp>

#include "tool/cli/command_line.h"
#include "tool/cmd/commands.h"
#include "tool/lib/image_merge.h"
#include "tool/lib/tool.h"

struct MergeOptions {
    ImageArgument base, ours, theirs;
    std::string output, prefer;
    bool force = false, git = false;
};

static int run_merge(const MergeOptions &options)
{
    // With no --prefer, the text is empty and gives MERGE_PREFER_NONE. The option's check allows
    // only "ours" or "theirs" as values.
    MergePrefer prefer = options.prefer == "ours"     ? MERGE_PREFER_OURS
                         : options.prefer == "theirs" ? MERGE_PREFER_THEIRS
                                                      : MERGE_PREFER_NONE;
    std::vector<uint8_t> merged;
    std::vector<std::string> conflicts;
    // merge_images fills the merged bytes and one line per conflict. Each image was opened from
    // its argument before this point.
    merge_images(options.base.opened.image->bytes, options.ours.opened.image->bytes,
                 options.theirs.opened.image->bytes, prefer, merged, conflicts);

    // Each conflict is named once: as an error when it is left unresolved, or as a warning saying
    // which side was taken.
    for (const std::string &line : conflicts) {
        if (prefer == MERGE_PREFER_NONE)
            tool_error("conflict: %s", line.c_str());
        else
            tool_warning("conflict, %s taken: %s", options.prefer.c_str(), line.c_str());
    }
    // Under --git the result goes over OURS' path, the file git takes the merge result from.
    // Otherwise it goes to -o.
    const std::string &output = options.git ? options.ours.path : options.output;
    // Unresolved conflicts stop the merge here with status 1 and nothing written. Under --git this
    // leaves ours in place, which is what git then marks as conflicted.
    if (!conflicts.empty() && prefer == MERGE_PREFER_NONE) {
        tool_error("merge: %zu conflict%s; nothing written%s", conflicts.size(), conflicts.size() == 1 ? "" : "s",
                   options.git ? ", ours left in place" : " (--prefer ours|theirs resolves them)");
        return STATUS_NO;
    }
    // Under --git, overwriting is always allowed because OURS' file already exists. Otherwise
    // --force decides.
    if (!store_output(output, merged.data(), merged.size(), options.force || options.git))
        return STATUS_ERROR;
    // Under --git the written report is left out. The conflict warnings above are still given.
    if (!options.git)
        report_written(output, "merged, %zu conflict%s resolved", conflicts.size(), conflicts.size() == 1 ? "" : "s");
    return STATUS_OK;
}

Command add_merge_command(CLI::App &command)
{
    command.description("Merge two edited images with their common ancestor, unit by unit as the editor names them, "
                        "sprite lists as lists. Status 0 merged, 1 conflicts (each named; nothing written), 2 trouble.");
    auto options = std::make_shared<MergeOptions>();
    command.add_option("BASE", options->base.path, "the common ancestor")->required();
    command.add_option("OURS", options->ours.path, "one edited image")->required();
    command.add_option("THEIRS", options->theirs.path, "the other edited image")->required();
    command.add_option("-o,--output", options->output, "the merged image to write");
    command.add_option("--prefer", options->prefer, "resolve every conflict as ours or theirs (each named)")
        ->check(one_of({"ours", "theirs"}));
    command.add_flag("--force", options->force, "replace an existing output");
    command.add_flag("--git", options->git, "git's merge driver: the result into OURS, which stays on conflicts");
    // The three images are listed for opening before run_merge runs, and the output is listed as
    // the file to write.
    Command setup{[options] { return run_merge(*options); },
                  {&options->base, &options->ours, &options->theirs},
                  {},
                  {&options->output}};
    setup.check = [options] {
        // This makes --git and -o mutually exclusive, and at least one of them required: --git
        // with -o fails, and neither of them fails too.
        if (options->git != options->output.empty()) {
            argument_error(options->git ? "merge: --git writes the result into OURS; no -o with it"
                                        : "merge: where to? Give -o OUT (or --git, which writes into OURS)");
            return false;
        }
        return true;
    };
    return setup;
}
