// The patch codecs alone: round trips of both formats, and the caller's
// source check of BPS in its place among the codec's own checks.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "formats/bps.h"
#include "formats/ips.h"

using Bytes = std::vector<uint8_t>;

static Bytes counting(size_t size, int step)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; i++)
        bytes[i] = (uint8_t)(i * (size_t)step);
    return bytes;
}

TEST(PatchCodecs, BothFormatsGiveTheTargetBack)
{
    Bytes source = counting(5000, 3), moved = source;
    std::rotate(moved.begin(), moved.begin() + 1000, moved.end());
    Bytes grown = source, shrunk(source.begin(), source.begin() + 3000), runs = source;
    grown.resize(7000, 0xAA);
    std::fill(runs.begin() + 100, runs.begin() + 900, 0x55);
    for (const Bytes *target : {&source, &moved, &grown, &shrunk, &runs}) {
        Bytes result;
        PatchOutcome outcome = bps_apply(bps_create(source, *target, "m"), source, result, false, PATCH_TARGET_LIMIT);
        EXPECT_EQ(outcome.code, PATCH_OK) << outcome.message;
        EXPECT_EQ(result, *target);

        Bytes ips;
        std::string problem;
        ASSERT_TRUE(ips_create(source, *target, ips, problem)) << problem;
        outcome = ips_apply(ips, source, result, PATCH_TARGET_LIMIT);
        EXPECT_EQ(outcome.code, PATCH_OK) << outcome.message;
        EXPECT_EQ(result, *target);
        PatchSummary summary;
        ips_describe(ips, summary);
        EXPECT_TRUE(summary.well_formed) << summary.problem;
        EXPECT_EQ(summary.truncates, target->size() < source.size());
    }
}

// The check sees what the patch expects and the source at hand; its refusal
// comes after "applied already" and before the source's own size and CRC32.
static uint64_t seen_size;
static uint32_t seen_crc;

static PatchCode refuse_short(uint64_t size, uint32_t crc, const Bytes &source, std::string &message)
{
    seen_size = size;
    seen_crc = crc;
    if (source.size() >= size)
        return PATCH_OK;
    message = "the caller's own words";
    return PATCH_NO_HEADER;
}

TEST(PatchCodecs, TheCallersSourceCheckHasItsPlace)
{
    const Bytes source = counting(64, 5), target = counting(64, 7);
    const Bytes patch = bps_create(source, target, "");
    const Bytes shorter(source.begin() + 4, source.end());
    Bytes result;
    PatchOutcome outcome = bps_apply(patch, shorter, result, false, PATCH_TARGET_LIMIT, refuse_short);
    EXPECT_EQ(outcome.code, PATCH_NO_HEADER);
    EXPECT_EQ(outcome.message, "the caller's own words");
    EXPECT_EQ(seen_size, source.size());
    EXPECT_EQ(seen_crc, (uint32_t)crc32_z(0, source.data(), source.size()));

    // Ignored, it is a warning, and the codec's own size check follows.
    outcome = bps_apply(patch, shorter, result, true, PATCH_TARGET_LIMIT, refuse_short);
    EXPECT_EQ(outcome.code, PATCH_OK) << outcome.message;
    ASSERT_GE(outcome.warnings.size(), 2u);
    EXPECT_EQ(outcome.warnings[0], "the caller's own words");
    EXPECT_EQ(outcome.warnings[1].rfind("made for another image: it wants one of 64 bytes with CRC32 ", 0), 0u) << outcome.warnings[1];

    // The patch's result as source is named before the caller is asked.
    seen_size = 0;
    outcome = bps_apply(patch, target, result, false, PATCH_TARGET_LIMIT, refuse_short);
    EXPECT_EQ(outcome.code, PATCH_APPLIED);
    EXPECT_EQ(seen_size, 0u);

    outcome = bps_apply(patch, source, result, false, PATCH_TARGET_LIMIT, refuse_short);
    EXPECT_EQ(outcome.code, PATCH_OK) << outcome.message;
    EXPECT_EQ(result, target);
}
