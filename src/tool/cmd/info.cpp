// quorvik-tool info IMAGE [--json]: the report of write_image_info on one
// image, and its status.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tool/cli/commands.h"
#include "tool/lib/info.h"
#include "tool/lib/tool.h"

static int run_info(const std::string &path, bool json)
{
    std::vector<uint8_t> file;
    if (!read_input_file(path, file))
        return STATUS_ERROR;
    int status = write_image_info(path, file, json, stdout);
    if (status == STATUS_ERROR)
        tool_error("cannot write the output");
    return status;
}

struct InfoOptions {
    std::string path;
    bool json = false;
};

CommandRun add_info_command(CLI::App &command)
{
    command.description("Show an image's size, iNES header, CRC32/MD5/SHA-1 (whole and without the header) and "
                        "whether the editor can work on it. Status 0 editable, 1 not, 2 unreadable.");
    auto options = std::make_shared<InfoOptions>();
    command.add_option("IMAGE", options->path, "the image to check")->required();
    command.add_flag("--json", options->json, "one JSON document on standard output");
    return [options] { return run_info(options->path, options->json); };
}
