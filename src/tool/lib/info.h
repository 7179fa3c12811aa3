// quorvik-tool info: what a file is: its size, its iNES header, its
// checksums and whether the editor can work on it (the verdict every command
// that opens the editor's image goes by, image.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rom/ines.h"

struct ImageVerdict {
    std::vector<std::string> reasons;    // why the editor cannot work on it, each with what to do
    std::vector<std::string> warnings;   // said of it all the same (a wrong mapper)
};

ImageVerdict judge_image(const std::string &path, const std::vector<uint8_t> &file);
// The verdict on file (read from path): editable when no reasons.

struct Digests {
    std::string crc32, md5, sha1, sha256;   // lower-case hex
};

Digests digest_bytes(const uint8_t *bytes, size_t size);

std::string ines_size_text(int64_t bytes);
// "256 KiB", "1000 bytes", or "too large to hold" for INES_SIZE_TOO_LARGE.

struct ImageReport {
    std::string path;
    size_t size;
    std::vector<uint8_t> magic;   // the first bytes, up to the four of NES<1A>
    bool has_magic;               // the file begins with NES<1A>
    bool header_known;            // ... and holds the whole 16-byte header
    InesHeader header;            // decoded when header_known
    Digests whole;
    bool has_body;                // begins with NES<1A> and is longer than the header:
    Digests body;                 // then these are of the file without its first 16 bytes
    ImageVerdict verdict;
};

ImageReport image_report(const std::string &path, const std::vector<uint8_t> &file);
