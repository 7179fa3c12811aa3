// What the patch codecs (bps.h, ips.h) answer: pure functions over byte
// buffers, no files, no messages printed. A refusal is a code and one line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t PATCH_TARGET_LIMIT = size_t(64) << 20;   // largest result either format makes

enum PatchFormat { FORMAT_UNKNOWN, FORMAT_BPS, FORMAT_IPS };

enum PatchCode {
    PATCH_OK,
    PATCH_MALFORMED,      // not a patch, cut short, or an action out of bounds
    PATCH_DAMAGED,        // BPS: the patch's own CRC32 differs
    PATCH_TOO_LARGE,      // the result would pass the target limit
    PATCH_WRONG_SOURCE,   // BPS: the source's size or CRC32 differs
    PATCH_WRONG_TARGET,   // BPS: the result's CRC32 differs
    PATCH_SHORT_SOURCE,   // BPS: the actions read past the end of the source
    PATCH_NO_HEADER,      // BPS: the source is the expected one without a header (the caller's check)
    PATCH_APPLIED,        // BPS: the source already is the patch's result
};

struct PatchOutcome {
    PatchCode code = PATCH_OK;
    std::string message;                 // one line, when code is not PATCH_OK
    std::vector<std::string> warnings;   // checks that were ignored, and IPS's lack of any
};

struct PatchSummary {
    PatchFormat format = FORMAT_UNKNOWN;
    bool well_formed = false;
    std::string problem;                 // why not, when not well formed
    // BPS
    uint64_t source_size = 0, target_size = 0;
    std::string metadata;
    uint32_t source_crc = 0, target_crc = 0, patch_crc = 0, patch_crc_found = 0;
    bool crcs_known = false, sizes_known = false;   // a patch cut short holds neither
    uint64_t actions[4] = {};            // count of each action kind
    // IPS
    uint64_t records = 0, run_records = 0, bytes_written = 0;
    bool truncates = false;
    uint32_t truncation = 0;
};

size_t match_length(const uint8_t *a, const uint8_t *b, size_t limit);
// How many bytes a and b agree on from their start, up to limit.
size_t equal_run(const uint8_t *a, const uint8_t *b, size_t i, size_t end);
// Length of the run from i where a and b agree at the same offsets, up to end.
