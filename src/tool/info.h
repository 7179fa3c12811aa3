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
