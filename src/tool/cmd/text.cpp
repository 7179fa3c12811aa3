// quorvik-tool text: an image as line-oriented text (image_text.h), the
// textconv git diff shows a commit's change with.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tool/cmd/commands.h"
#include "tool/lib/image_text.h"
#include "tool/lib/tool.h"

static int run_text(const std::string &path)
{
    std::vector<uint8_t> image;
    if (!load_input(path, image))
        return STATUS_ERROR;
    // In parts: the text of a large file that is no image is four times its
    // size, and memory follows the input alone.
    std::string text;
    size_t at = 0;
    bool written = true;
    errno = 0;
    do {
        text.clear();
        at = write_image_text_part(image.data(), image.size(), at, text);
        written = fwrite(text.data(), 1, text.size(), stdout) == text.size();
    } while (written && at < image.size());
    if (!written || fflush(stdout) != 0) {
        tool_error("cannot write the output: %s", strerror(errno ? errno : EIO));
        return STATUS_ERROR;
    }
    return STATUS_OK;
}

Command add_text_command(CLI::App &command)
{
    command.description("Print an image as stable text, one line per table row, sprite, tile or row of other bytes, "
                        "each naming its place: what git diff shows for an image (git-setup). Status 0, 2 trouble.");
    auto path = std::make_shared<std::string>();
    command.add_option("IMAGE", *path, "the image (- for standard input)")->required();
    return {[path] { return run_text(*path); }};
}
