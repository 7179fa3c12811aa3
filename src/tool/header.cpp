/*
 * Turns a file into this game's image by putting GAME_HEADER in front of a headerless dump or over
 * the first 16 bytes of a full-size image. is_headerless_image recognises a dump of the headerless
 * size that lacks the iNES magic. give_header returns an empty string on success and the refusal
 * text otherwise. run_header reads the input, refuses to write over it, then writes and reports
 * the image. add_header_command keeps the options in a shared struct that the returned lambda
 * holds.
 */
#include "tool/header.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstring>
#include <memory>

#include "tool/commands.h"
#include "tool/tool.h"

bool is_headerless_image(const std::vector<uint8_t> &file)
{
    return file.size() == HEADERLESS_SIZE && !has_ines_magic(file.data(), file.size());
}

std::string give_header(const std::vector<uint8_t> &file, std::vector<uint8_t> &image)
{
    const size_t size = file.size();
    const std::string sizes = std::to_string(HEADERLESS_SIZE) + " bytes (a dump without its header) or " +
                              std::to_string(ROM_IMAGE_SIZE) + " (an image with one)";
    // Checks run in order: an empty file, a short file that still begins with the magic, an image
    // already carrying exactly GAME_HEADER, then any other size. image is filled only after all of
    // them pass.
    if (size == 0)
        return "the file is empty; this command takes " + sizes;
    if (size == HEADERLESS_SIZE && has_ines_magic(file.data(), size))
        return "it begins with NES<1A>: an image with its header but 16 bytes short, not a dump without one. "
               "Get a complete copy.";
    if (size == ROM_IMAGE_SIZE && memcmp(file.data(), GAME_HEADER, sizeof GAME_HEADER) == 0)
        return "it already carries this game's header; nothing to change";
    if (size != HEADERLESS_SIZE && size != ROM_IMAGE_SIZE)
        return std::to_string(size) + " bytes: not this game's image. This command takes " + sizes + ".";
    image.assign(GAME_HEADER, GAME_HEADER + sizeof GAME_HEADER);
    // For a full-size image the first 16 bytes are skipped so GAME_HEADER replaces them; a dump
    // follows whole. Either way the result is ROM_IMAGE_SIZE bytes.
    image.insert(image.end(), file.begin() + (size == ROM_IMAGE_SIZE ? (long)sizeof GAME_HEADER : 0), file.end());
    return "";
}

static int run_header(const std::string &path, const std::string &output, bool force)
{
    std::vector<uint8_t> file, image;
    if (!read_input_file(path, file))
        return STATUS_ERROR;
    // Refuses before any write, so the input cannot be replaced by its own output.
    if (output_is_input(output, {path}))
        return STATUS_ERROR;
    std::string refusal = give_header(file, image);
    if (!refusal.empty()) {
        tool_error("%s: %s", path.c_str(), refusal.c_str());
        return STATUS_ERROR;
    }
    if (!write_output_file(output, image.data(), image.size(), force))
        return STATUS_ERROR;
    // give_header succeeds only for the two sizes, so the input size tells whether the header was
    // added or rewritten.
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
