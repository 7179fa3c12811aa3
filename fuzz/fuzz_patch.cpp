// libFuzzer target: arbitrary patch bytes, BPS or IPS by their magic,
// applied to an arbitrary small source, and described.
//
// Input layout:
//   byte 0          bit 0: ignore the source and result checksums
//                   bit 1: a BPS patch gets its source CRC32 and its own CRC32
//                          written afresh, so that mutations reach the actions
//   bytes 1-2       n, little end first, % (SOURCE_MAX + 1): the source's length
//   next n bytes    the source (cut at the data's end)
//   the rest        the patch
// A result must come back from either encoder: whatever a patch produced,
// bps_create and ips_create of the same pair must apply to it again. A
// patch that applies with every check on must describe itself as well formed.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tool/lib/patch_formats.h"

constexpr size_t SOURCE_MAX = 4096;
// Results stay small so that each run is quick; the 64 MiB limit itself is
// the unit tests' business.
constexpr size_t FUZZ_TARGET_LIMIT = size_t(1) << 20;
constexpr uint8_t IGNORE_CHECKSUMS = 1, FRESH_CRCS = 2;

static void fail(const char *what)
{
    fprintf(stderr, "fuzz_patch: %s\n", what);
    abort();
}

static void put_le32(uint8_t *p, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)(value >> (8 * i));
}

static void round_trip(const std::vector<uint8_t> &source, const std::vector<uint8_t> &target)
{
    std::vector<uint8_t> again;
    if (apply_patch(bps_create(source, target, "meta"), source, again, false, FUZZ_TARGET_LIMIT).code != PATCH_OK ||
        again != target)
        fail("a BPS patch of the result does not give it back");
    std::vector<uint8_t> ips;
    std::string problem;
    if (!ips_create(source, target, ips, problem))
        fail("IPS refused a small result");
    again.clear();
    if (apply_patch(ips, source, again, false, FUZZ_TARGET_LIMIT).code != PATCH_OK || again != target)
        fail("an IPS patch of the result does not give it back");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const uint8_t flags = data[0];
    size_t n = (size_t)(data[1] | data[2] << 8) % (SOURCE_MAX + 1);
    size_t at = 3;
    n = std::min(n, size - at);
    std::vector<uint8_t> source(data + at, data + at + n);
    at += n;
    std::vector<uint8_t> patch(data + at, data + size);

    if ((flags & FRESH_CRCS) && patch_format(patch) == FORMAT_BPS && patch.size() >= 16) {
        size_t end = patch.size();
        put_le32(&patch[end - 12], (uint32_t)crc32_z(0, source.data(), source.size()));
        put_le32(&patch[end - 4], (uint32_t)crc32_z(0, patch.data(), end - 4));
    }

    PatchSummary summary = describe_patch(patch);
    std::vector<uint8_t> target;
    const bool ignore = flags & IGNORE_CHECKSUMS;
    PatchOutcome outcome = apply_patch(patch, source, target, ignore, FUZZ_TARGET_LIMIT);
    if (outcome.code != PATCH_OK) {
        if (outcome.message.empty())
            fail("a refusal without a reason");
        // What is wrong with the patch itself, apply and info say alike.
        if ((outcome.code == PATCH_MALFORMED || outcome.code == PATCH_DAMAGED) && outcome.message != summary.problem)
            fail("apply and info name different first problems of one patch");
        return 0;
    }
    if (!ignore && !summary.well_formed)
        fail("a patch applied with every check on, yet describes itself as not well formed");
    if (summary.format == FORMAT_BPS && !ignore && target.size() != summary.target_size)
        fail("the result's size is not the one the patch declares");
    round_trip(source, target);
    return 0;
}
