/*
 * Runs a parsed command through steps shared by every command, and wraps the library's read, write
 * and palette calls so each failure is told on standard error. run_command calls check first and
 * then gathers every non-empty image path and input path. It refuses any output that
 * output_is_input matches, opens each wanted image into its ImageArgument, and only then calls
 * run, which reads image->opened. The small wrappers turn a library call's bool and problem text
 * into a shown error through shown.
 */
#include "tool/cmd/command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tool/lib/tool.h"

void show_refusal(const OpenedImage &image)
{
    tool_error("%s: not editable:", image.path.c_str());
    for (const std::string &reason : image.verdict.reasons)
        fprintf(stderr, "  - %s\n", reason.c_str());
}

int run_command(const Command &command)
{
    // A command with no check, such as git-setup or header, skips this step.
    if (command.check && !command.check())
        return STATUS_ERROR;
    // Image paths count as inputs even when not wanted, so diff without --picture still refuses an
    // output naming OLD or NEW.
    std::vector<std::string> inputs;
    for (const ImageArgument *image : command.images)
        if (!image->path.empty())
            inputs.push_back(image->path);
    for (const std::string *input : command.inputs)
        if (!input->empty())
            inputs.push_back(*input);
    std::string problem;
    // Output clashes are refused before any image is opened or read.
    for (const std::string *output : command.outputs)
        if (!output->empty() && output_is_input(*output, inputs, problem)) {
            tool_error("%s", problem.c_str());
            return STATUS_ERROR;
        }
    for (ImageArgument *image : command.images) {
        // An image not wanted keeps its default opened value, so run must not dereference it.
        if (image->path.empty() || !image->wanted)
            continue;
        image->opened = open_image(image->path);
        const OpenedImage &opened = image->opened;
        if (opened.result == IMAGE_UNREADABLE) {
            tool_error("%s", opened.problem.c_str());
            return STATUS_ERROR;
        }
        // Without refusal_is_result a refused image stops here with status 1; with it, run gets
        // the verdict to show.
        if (opened.result == IMAGE_NOT_EDITABLE && !image->refusal_is_result) {
            show_refusal(opened);
            return STATUS_NO;
        }
        // Warnings are printed and opening continues with the next image.
        for (const std::string &warning : opened.verdict.warnings)
            tool_warning("%s: %s", opened.path.c_str(), warning.c_str());
    }
    return command.run();
}

bool load_input(const std::string &path, std::vector<uint8_t> &bytes, size_t limit)
{
    std::string problem;
    return shown(read_input_file(path, bytes, problem, limit), problem);
}

bool store_output(const std::string &path, const void *data, size_t size, bool replace)
{
    std::string problem;
    return shown(write_output_file(path, data, size, replace, problem), problem);
}

bool read_colours(const std::string &path, NesColourTable &table)
{
    std::string problem;
    return shown(read_palette_file(path, table, problem), problem);
}

bool shown(bool done, const std::string &problem)
{
    if (!done)
        tool_error("%s", problem.c_str());
    return done;
}

bool print_result(const std::string &text)
{
    errno = 0;
    // A short write or a failed flush both count as failure, so a closed or full standard output
    // is reported.
    if (fwrite(text.data(), 1, text.size(), stdout) == text.size() && fflush(stdout) == 0)
        return true;
    tool_error("cannot write the output");
    return false;
}
