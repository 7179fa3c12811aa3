// The two patch formats ROM hacks are shared in, as pure functions over byte
// buffers (no files, no messages printed):
//
// BPS ("BPS1"): magic, source size, target size and metadata size as
//   variable-length numbers, the metadata, actions until 12 bytes before the
//   end, then the CRC32 of the source, of the target and of the patch before
//   that last CRC (all three little end first). Each action is a number
//   kind | (length - 1) << 2 with kind
//     0 SourceRead  length bytes of the source at the target's own position
//     1 TargetRead  length bytes that follow in the patch
//     2 SourceCopy  a signed relative move of the source cursor, then length
//                   bytes from the source there
//     3 TargetCopy  the same over the target already written (byte by byte,
//                   so an overlap repeats bytes)
//   A relative move is a number (magnitude << 1) | sign, sign 1 backward.
// IPS: "PATCH", records (3-byte offset, 2-byte length, the data; length 0
//   is a run: 2-byte count, one value), "EOF", and optionally a 3-byte size
//   the result is set to. All big end first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t PATCH_TARGET_LIMIT = size_t(64) << 20;   // largest result either format makes
constexpr size_t IPS_SIZE_LIMIT = size_t(1) << 24;        // IPS offsets are 3 bytes
constexpr uint32_t IPS_EOF_OFFSET = 0x454F46;             // an offset that reads as "EOF"

enum PatchFormat { FORMAT_UNKNOWN, FORMAT_BPS, FORMAT_IPS };

enum PatchCode {
    PATCH_OK,
    PATCH_MALFORMED,      // not a patch, cut short, or an action out of bounds
    PATCH_DAMAGED,        // BPS: the patch's own CRC32 differs
    PATCH_TOO_LARGE,      // the result would pass the target limit
    PATCH_WRONG_SOURCE,   // BPS: the source's size or CRC32 differs
    PATCH_WRONG_TARGET,   // BPS: the result's CRC32 differs
    PATCH_SHORT_SOURCE,   // BPS: the actions read past the end of the source
    PATCH_NO_HEADER,      // BPS: the source is the expected one without its iNES header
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

PatchFormat patch_format(const std::vector<uint8_t> &patch);
// By the magic at the start.

std::vector<uint8_t> bps_create(const std::vector<uint8_t> &source, const std::vector<uint8_t> &target,
                                const std::string &metadata);

bool ips_create(const std::vector<uint8_t> &source, const std::vector<uint8_t> &target,
                std::vector<uint8_t> &patch, std::string &problem);
// False (and why) when the target passes what 3-byte offsets reach.

PatchOutcome apply_patch(const std::vector<uint8_t> &patch, const std::vector<uint8_t> &source,
                         std::vector<uint8_t> &target, bool ignore_checksums,
                         size_t target_limit = PATCH_TARGET_LIMIT);
// Either format, by its magic. BPS checks its own CRC32, its header, the
// target size against target_limit before allocating, and its actions; then
// whether the source is its result already or its source without the iNES
// header, the source's size and CRC32, and the result's CRC32 at the end;
// ignore_checksums turns those source and result checks into warnings. A
// source shorter than the actions read is refused all the same. IPS has no checks to make: its outcome
// carries a warning that says so. target is the result only when PATCH_OK.

PatchSummary describe_patch(const std::vector<uint8_t> &patch);
// Everything the patch says of itself, and whether it is well formed as far
// as that can be told without the source.
