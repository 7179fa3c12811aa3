// BPS patches as pure functions over byte buffers: no files, no messages
// printed, nothing of any one game.
//
// Layout ("BPS1"): magic, source size, target size and metadata size as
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
//   A number holds 7 bits a byte, low first, the top bit set on its last
//   byte; a byte without the top bit also adds the next place's unit, so
//   that every value has exactly one spelling.
#pragma once

#include "formats/patch.h"

using BpsSourceCheck = PatchCode (*)(uint64_t source_size, uint32_t source_crc, const std::vector<uint8_t> &source,
                                     std::string &message);
// The caller's own test of a wrong source, given the size and CRC32 the
// patch expects: PATCH_OK when it has nothing to say, else a code and one
// line (a source that lacks a header the caller knows, say).

bool is_bps(const std::vector<uint8_t> &patch);
// By the magic at the start.

std::vector<uint8_t> bps_create(const std::vector<uint8_t> &source, const std::vector<uint8_t> &target,
                                const std::string &metadata);

PatchOutcome bps_apply(const std::vector<uint8_t> &patch, const std::vector<uint8_t> &source,
                       std::vector<uint8_t> &target, bool ignore_checksums, size_t target_limit,
                       BpsSourceCheck source_check = nullptr);
// Checks the patch's own CRC32, its header, the target size against
// target_limit before allocating, and its actions; then whether the source
// is its result already, source_check, the source's size and CRC32, and the
// result's CRC32 at the end; ignore_checksums turns those source and result
// checks into warnings. A source shorter than the actions read is refused
// all the same. target is the result only when PATCH_OK.

void bps_describe(const std::vector<uint8_t> &patch, PatchSummary &summary);
// Everything the patch says of itself, and whether it is well formed as far
// as that can be told without the source; the first problem named is the
// one bps_apply would name.
