// Either patch format by its magic, and the check that knows this game's
// header.
#include "tool/lib/patch_formats.h"

#include <zlib.h>

#include "tool/lib/header.h"

PatchFormat patch_format(const std::vector<uint8_t> &patch)
{
    return is_bps(patch) ? FORMAT_BPS : is_ips(patch) ? FORMAT_IPS : FORMAT_UNKNOWN;
}

static std::string unknown_format(const std::vector<uint8_t> &patch)
{
    return patch.empty() ? "an empty file, not a patch" : "not a patch: it starts neither with \"BPS1\" nor \"PATCH\"";
}

// A dump without its header is a mistake easily made with this game's
// images: the source with GAME_HEADER in front is the one the patch expects.
static PatchCode headerless_source(uint64_t source_size, uint32_t source_crc, const std::vector<uint8_t> &source,
                                   std::string &message)
{
    if (source.size() + sizeof GAME_HEADER != source_size ||
        crc32_z(crc32_z(0, GAME_HEADER, sizeof GAME_HEADER), source.data(), source.size()) != source_crc)
        return PATCH_OK;
    message = "wrong source: it is the image this patch expects without its 16-byte iNES header";
    return PATCH_NO_HEADER;
}

PatchOutcome apply_patch(const std::vector<uint8_t> &patch, const std::vector<uint8_t> &source,
                         std::vector<uint8_t> &target, bool ignore_checksums, size_t target_limit)
{
    switch (patch_format(patch)) {
    case FORMAT_BPS: return bps_apply(patch, source, target, ignore_checksums, target_limit, headerless_source);
    case FORMAT_IPS: return ips_apply(patch, source, target, target_limit);
    default: break;
    }
    PatchOutcome outcome;
    outcome.code = PATCH_MALFORMED;
    outcome.message = unknown_format(patch);
    return outcome;
}

PatchSummary describe_patch(const std::vector<uint8_t> &patch)
{
    PatchSummary summary;
    switch (patch_format(patch)) {
    case FORMAT_BPS: bps_describe(patch, summary); break;
    case FORMAT_IPS: ips_describe(patch, summary); break;
    default: summary.problem = unknown_format(patch); break;
    }
    return summary;
}
