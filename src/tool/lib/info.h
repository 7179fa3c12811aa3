// quorvik-tool info: an image's size, its iNES header, its checksums and
// whether the editor can work on it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

int write_image_info(const std::string &path, const std::vector<uint8_t> &file, bool json, FILE *out);
// The report on file (read from path) as text or one JSON document.
// STATUS_OK when the editor can work on it, STATUS_NO when not, STATUS_ERROR
// when out could not be written.

struct ImageVerdict {
    std::vector<std::string> reasons;    // why the editor cannot work on it, each with what to do
    std::vector<std::string> warnings;   // said of it all the same (a wrong mapper)
};

ImageVerdict judge_image(const std::string &path, const std::vector<uint8_t> &file);
// The verdict info gives on file (read from path): editable when no reasons.
