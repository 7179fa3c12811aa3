/*
 * Reads a file once and judges it with judge_image. Only a verdict with no reasons gets a RomImage
 * copy of the bytes. An unreadable file returns just its path and problem, with result left at its
 * default IMAGE_UNREADABLE.
 */
#include "tool/lib/image.h"

#include <algorithm>
#include <cstring>

#include "tool/lib/tool.h"

OpenedImage image_from_bytes(const std::string &path, const std::vector<uint8_t> &file)
{
    OpenedImage opened;
    opened.path = path;
    opened.file = file;
    opened.verdict = judge_image(path, file);
    opened.result = opened.verdict.reasons.empty() ? IMAGE_OPENED : IMAGE_NOT_EDITABLE;
    if (opened.result == IMAGE_OPENED) {
        // The verdict holds the size to ROM_IMAGE_SIZE.
        opened.image.reset(new RomImage());
        // The min bounds the copy by the buffer's size.
        memcpy(opened.image->bytes, file.data(), std::min(file.size(), sizeof opened.image->bytes));
    }
    return opened;
}

OpenedImage open_image(const std::string &path)
{
    std::vector<uint8_t> file;
    std::string problem;
    if (!read_input_file(path, file, problem)) {
        OpenedImage opened;
        opened.path = path;
        opened.problem = problem;
        return opened;
    }
    return image_from_bytes(path, file);
}
