// quorvik-tool header IMAGE -o OUT [--force]: give_header of a dump or of
// an image with a damaged header, written to OUT.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "rom/ines.h"
#include "tool/cli/commands.h"
#include "tool/header.h"
#include "tool/tool.h"

static int run_header(const std::string &path, const std::string &output, bool force)
{
    std::vector<uint8_t> file, image;
    if (!read_input_file(path, file))
        return STATUS_ERROR;
    if (output_is_input(output, {path}))
        return STATUS_ERROR;
    std::string refusal = give_header(file, image);
    if (!refusal.empty()) {
        tool_error("%s: %s", path.c_str(), refusal.c_str());
        return STATUS_ERROR;
    }
    if (!write_output_file(output, image.data(), image.size(), force))
        return STATUS_ERROR;
    printf("%s: %s the iNES header (mapper %d, 256 KiB PRG, 128 KiB CHR), %zu bytes\n", output.c_str(),
           file.size() == HEADERLESS_SIZE ? "added" : "rewrote", GAME_MAPPER, image.size());
    return STATUS_OK;
}

struct HeaderOptions {
    std::string path, output;
    bool force = false;
};

CommandRun add_header_command(CLI::App &command)
{
    command.description("Put this game's iNES header (NES<1A>, 16 PRG and 16 CHR banks, mapper 4) in front of a "
                        "393,216-byte dump, or over the damaged header of a 393,232-byte image");
    auto options = std::make_shared<HeaderOptions>();
    command.add_option("IMAGE", options->path, "the dump or image")->required();
    command.add_option("-o,--output", options->output, "the image to write")->required();
    command.add_flag("--force", options->force, "replace an existing output");
    return [options] { return run_header(options->path, options->output, options->force); };
}
