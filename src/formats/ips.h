// IPS patches as pure functions over byte buffers: no files, no messages
// printed, nothing of any one game.
//
// Layout: "PATCH", records (3-byte offset, 2-byte length, the data; length 0
//   is a run: 2-byte count, one value), "EOF", and optionally a 3-byte size
//   the result is set to. All big end first. No checksums.
#pragma once

#include "formats/patch.h"

constexpr size_t IPS_SIZE_LIMIT = size_t(1) << 24;   // IPS offsets are 3 bytes
constexpr uint32_t IPS_EOF_OFFSET = 0x454F46;        // an offset that reads as "EOF"

bool is_ips(const std::vector<uint8_t> &patch);
// By the magic at the start.

bool ips_create(const std::vector<uint8_t> &source, const std::vector<uint8_t> &target,
                std::vector<uint8_t> &patch, std::string &problem);
// False (and why) when the target passes what 3-byte offsets reach.

PatchOutcome ips_apply(const std::vector<uint8_t> &patch, const std::vector<uint8_t> &source,
                       std::vector<uint8_t> &target, size_t target_limit);
// The records over a copy of the source; the outcome carries a warning that
// nothing was checked. target is the result only when PATCH_OK.

void ips_describe(const std::vector<uint8_t> &patch, PatchSummary &summary);
// Counts of records, runs and bytes, the size set after "EOF", and whether
// the patch is well formed.
