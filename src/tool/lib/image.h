// The editor's image as every command that works on it opens it: the file
// read once and judged once, by the verdict info gives (info.h). An image
// the editor cannot work on is refused with that verdict: nothing is drawn,
// counted or written from a file the editor would not read as this game.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "tool/lib/info.h"

enum ImageOpening { IMAGE_OPENED, IMAGE_UNREADABLE, IMAGE_NOT_EDITABLE };

struct OpenedImage {
    ImageOpening result = IMAGE_UNREADABLE;
    std::string path;
    std::string problem;               // IMAGE_UNREADABLE: why, naming the file
    ImageVerdict verdict;              // its reasons when not editable; warnings either way
    std::vector<uint8_t> file;         // the bytes as read (none when unreadable)
    std::unique_ptr<RomImage> image;   // IMAGE_OPENED: the image, ROM_IMAGE_SIZE bytes
};

OpenedImage open_image(const std::string &path);
// Reads path ("-" is standard input) and judges it.

OpenedImage image_from_bytes(const std::string &path, const std::vector<uint8_t> &file);
// The same judgement of bytes already read (a name for its messages).

inline LevelBank read_bank(const RomImage &image, int level)
{
    // A level's bank of an image that is only read: the accessors give
    // references, which callers of this never write through.
    return level_bank(const_cast<uint8_t *>(image.bytes), level);
}
