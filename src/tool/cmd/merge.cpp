// quorvik-tool merge: a three-way merge of images in the editor's terms
// (image_merge.h), on its own or as git's merge driver (--git, set up by
// git-setup): git passes the ancestor, ours and theirs as temporary files
// and takes the result from ours' file; a non-zero status marks the image
// conflicted and leaves ours in it.
#include <CLI/CLI.hpp>

#include "tool/cli/command_line.h"
#include "tool/cli/commands.h"
#include "tool/lib/image_merge.h"
#include "tool/lib/info.h"
#include "tool/lib/tool.h"

struct MergeOptions {
    std::string base, ours, theirs, output, prefer;
    bool force = false, git = false;
};

// The three inputs read, of one size, each an image the editor reads.
static bool read_inputs(const MergeOptions &options, std::vector<uint8_t> (&images)[3])
{
    const std::string *paths[3] = {&options.base, &options.ours, &options.theirs};
    constexpr const char *ROLES[3] = {"BASE", "OURS", "THEIRS"};
    for (int i = 0; i < 3; i++)
        if (!read_input_file(*paths[i], images[i]))
            return false;
    if (images[0].size() != images[1].size() || images[0].size() != images[2].size()) {
        tool_error("merge: the images differ in size (%s %zu bytes, %s %zu, %s %zu): only images of one size "
                   "merge",
                   options.base.c_str(), images[0].size(), options.ours.c_str(), images[1].size(),
                   options.theirs.c_str(), images[2].size());
        return false;
    }
    for (int i = 0; i < 3; i++) {
        ImageVerdict verdict = judge_image(*paths[i], images[i]);
        if (!verdict.reasons.empty()) {
            tool_error("merge: %s (%s) is not an image the editor reads: %s", ROLES[i], paths[i]->c_str(),
                       verdict.reasons[0].c_str());
            return false;
        }
    }
    return true;
}

static int run_merge(const MergeOptions &options)
{
    if (options.git == !options.output.empty()) {
        argument_error(options.git ? "merge: --git writes the result into OURS; no -o with it"
                                   : "merge: where to? Give -o OUT (or --git, which writes into OURS)");
        return STATUS_ERROR;
    }
    if (!options.git && output_is_input(options.output, {options.base, options.ours, options.theirs}))
        return STATUS_ERROR;
    std::vector<uint8_t> images[3];
    if (!read_inputs(options, images))
        return STATUS_ERROR;
    MergePrefer prefer = options.prefer == "ours"     ? MERGE_PREFER_OURS
                         : options.prefer == "theirs" ? MERGE_PREFER_THEIRS
                                                      : MERGE_PREFER_NONE;
    std::vector<uint8_t> merged;
    std::vector<std::string> conflicts;
    merge_images(images[0].data(), images[1].data(), images[2].data(), prefer, merged, conflicts);

    for (const std::string &line : conflicts) {
        if (prefer == MERGE_PREFER_NONE)
            tool_error("conflict: %s", line.c_str());
        else
            tool_warning("conflict, %s taken: %s", options.prefer.c_str(), line.c_str());
    }
    const std::string &output = options.git ? options.ours : options.output;
    if (!conflicts.empty() && prefer == MERGE_PREFER_NONE) {
        tool_error("merge: %zu conflict%s; nothing written%s", conflicts.size(), conflicts.size() == 1 ? "" : "s",
                   options.git ? ", ours left in place" : " (--prefer ours|theirs resolves them)");
        return STATUS_NO;
    }
    if (!write_output_file(output, merged.data(), merged.size(), options.force || options.git))
        return STATUS_ERROR;
    if (!options.git)
        report_written(output, "merged, %zu conflict%s resolved", conflicts.size(), conflicts.size() == 1 ? "" : "s");
    return STATUS_OK;
}

CommandRun add_merge_command(CLI::App &command)
{
    command.description("Merge two edited images with their common ancestor, unit by unit as the editor names them, "
                        "sprite lists as lists. Status 0 merged, 1 conflicts (each named; nothing written), 2 trouble.");
    auto options = std::make_shared<MergeOptions>();
    command.add_option("BASE", options->base, "the common ancestor")->required();
    command.add_option("OURS", options->ours, "one edited image")->required();
    command.add_option("THEIRS", options->theirs, "the other edited image")->required();
    command.add_option("-o,--output", options->output, "the merged image to write");
    command.add_option("--prefer", options->prefer, "resolve every conflict as ours or theirs (each named)")
        ->check(one_of({"ours", "theirs"}));
    command.add_flag("--force", options->force, "replace an existing output");
    command.add_flag("--git", options->git, "git's merge driver: the result into OURS, which stays on conflicts");
    return [options] { return run_merge(*options); };
}
