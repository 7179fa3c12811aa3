// The patch formats as this game's images meet them: either format told by
// its magic, over the codecs of formats/bps.h and formats/ips.h (their
// layouts are documented there), with one check of this game's own: a
// source that is the expected image without its iNES header is named so.
// No files, no messages printed.
#pragma once

#include "formats/bps.h"
#include "formats/ips.h"

PatchFormat patch_format(const std::vector<uint8_t> &patch);
// By the magic at the start.

PatchOutcome apply_patch(const std::vector<uint8_t> &patch, const std::vector<uint8_t> &source,
                         std::vector<uint8_t> &target, bool ignore_checksums,
                         size_t target_limit = PATCH_TARGET_LIMIT);
// Either format, by its magic: bps_apply, with a source that is the expected
// one without its iNES header refused as PATCH_NO_HEADER (a warning with
// ignore_checksums), or ips_apply. target is the result only when PATCH_OK.

PatchSummary describe_patch(const std::vector<uint8_t> &patch);
// bps_describe or ips_describe by the magic; a summary naming the problem
// when neither magic is there.
