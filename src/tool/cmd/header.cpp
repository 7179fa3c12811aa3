// quorvik-tool header IMAGE -o OUT [--force]: give_header of a dump or of
// an image with a damaged header, written to OUT.
#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <vector>

#include "rom/ines.h"
#include "tool/cmd/commands.h"
#include "tool/lib/header.h"
#include "tool/lib/tool.h"

static int run_header(const std::string &path, const std::string &output, bool force)
{
    std::vector<uint8_t> file, image;
    if (!load_input(path, file))
        return STATUS_ERROR;
    std::string refusal = give_header(file, image);
    if (!refusal.empty()) {
        tool_error("%s: %s", path.c_str(), refusal.c_str());
        return STATUS_ERROR;
    }
    if (!store_output(output, image.data(), image.size(), force))
        return STATUS_ERROR;
    // An image's size, but no header where it belongs: the bytes replaced are
    // shown, for a file that is a dump with 16 bytes after it instead.
    if (file.size() == ROM_IMAGE_SIZE && !has_ines_magic(file.data(), file.size())) {
        std::string bytes;
        for (int i = 0; i < INES_HEADER_SIZE; i++)
            bytes += printed(i ? " %02X" : "%02X", file[(size_t)i]);
        tool_note("%s began with no iNES header (%s); those 16 bytes were replaced. If it is a dump with 16 "
                  "bytes after it, cut those instead.",
                  path.c_str(), bytes.c_str());
    }
    report_written(output, "%s the iNES header (mapper %d, %ld KiB PRG, %ld KiB CHR), %zu bytes",
                   file.size() == HEADERLESS_SIZE ? "added" : "rewrote", GAME_MAPPER, (long)(GAME_PRG_BYTES / 1024),
                   (long)(GAME_CHR_BYTES / 1024), image.size());
    return STATUS_OK;
}

// 393216 as "393,216", as the help writes sizes.
static std::string thousands(long n)
{
    return n < 1000 ? std::to_string(n) : thousands(n / 1000) + printed(",%03ld", n % 1000);
}

struct HeaderOptions {
    std::string path, output;
    bool force = false;
};

Command add_header_command(CLI::App &command)
{
    command.description(printed("Put this game's iNES header (NES<1A>, %d PRG and %d CHR banks, mapper %d) in front "
                                "of a %s-byte dump, or over the damaged header of a %s-byte image",
                                GAME_HEADER[4], GAME_HEADER[5], GAME_MAPPER, thousands((long)HEADERLESS_SIZE).c_str(),
                                thousands(ROM_IMAGE_SIZE).c_str()));
    auto options = std::make_shared<HeaderOptions>();
    command.add_option("IMAGE", options->path, "the dump or image")->required();
    command.add_option("-o,--output", options->output, "the image to write")->required();
    command.add_flag("--force", options->force, "replace an existing output");
    return {[options] { return run_header(options->path, options->output, options->force); },
            {},
            {&options->path},
            {&options->output}};
}
