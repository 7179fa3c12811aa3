/*
 * Checks a file's size and first bytes against this game's header, and for a headerless dump or a
 * full-size image with a different header builds image with GAME_HEADER at its front. The answer
 * is empty when image was built; otherwise it is the reason, and image stays untouched.
 */
#include "tool/lib/header.h"

#include <cstdio>
#include <cstring>

bool is_headerless_image(const std::vector<uint8_t> &file)
{
    return file.size() == HEADERLESS_SIZE && !has_ines_magic(file.data(), file.size());
}

std::string give_header(const std::vector<uint8_t> &file, std::vector<uint8_t> &image)
{
    const size_t size = file.size();
    const std::string sizes = std::to_string(HEADERLESS_SIZE) + " bytes (a dump without its header) or " +
                              std::to_string(ROM_IMAGE_SIZE) + " (an image with one)";
    if (size == 0)
        return "the file is empty; this command takes " + sizes;
    // This is tested before the size checks, so a truncated image with its header is not mistaken
    // for a dump.
    if (size == HEADERLESS_SIZE && has_ines_magic(file.data(), size))
        return "it begins with NES<1A>: an image with its header but 16 bytes short, not a dump without one. "
               "Get a complete copy.";
    if (size == ROM_IMAGE_SIZE && memcmp(file.data(), GAME_HEADER, sizeof GAME_HEADER) == 0)
        return "it already carries this game's header; nothing to change";
    if (size != HEADERLESS_SIZE && size != ROM_IMAGE_SIZE)
        return std::to_string(size) + " bytes: not this game's image. This command takes " + sizes + ".";
    image.assign(GAME_HEADER, GAME_HEADER + sizeof GAME_HEADER);
    // A full-size file skips its own first 16 bytes, so its header is replaced rather than
    // doubled; a dump is taken whole.
    image.insert(image.end(), file.begin() + (size == ROM_IMAGE_SIZE ? (long)sizeof GAME_HEADER : 0), file.end());
    return "";
}
