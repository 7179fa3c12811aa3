// Patches: the BPS and IPS codecs called directly (round trips, patches
// written by hand from the format documents, malformed patches), and
// quorvik-tool patch create/apply/info run as a user runs them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "support/headless.h"
#include "tool/lib/patch_formats.h"
#include "tool_support.h"

using Bytes = std::vector<uint8_t>;

// Stops at the terminating NUL, so text("EOF") is the three bytes E, O, F. This is how the IPS
// magic and markers are spelled without a trailing zero.
static Bytes text(const char *s)
{
    return Bytes(s, s + strlen(s));
}

// Joins the parts in the order given; an empty list gives an empty vector. Patches below are
// assembled this way from header, records and trailers.
static Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Lays out the four bytes least significant first, as the BPS trailers store their CRC32s:
// 0x12345678 becomes 78 56 34 12.
static Bytes le32(uint32_t v)
{
    return {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
}

// zlib's CRC-32 started from 0, the checksum BPS trailers carry. An empty input gives 0.
static uint32_t crc(const Bytes &b)
{
    return (uint32_t)crc32_z(0, b.data(), b.size());
}

// A BPS body closed by the source and target CRC32s and its own.
static Bytes finish_bps(const Bytes &body, const Bytes &source, const Bytes &target)
{
    Bytes out = cat({body, le32(crc(source)), le32(crc(target))});
    // The patch's own CRC32 covers the body and both CRCs just appended, so it must be computed
    // after them. A change to any earlier byte, the source CRC included, then reads as a damaged
    // patch.
    return cat({out, le32(crc(out))});
}

// The same size and seed always give the same bytes, so every case and failure is reproducible.
// Different seeds give unrelated sequences, which keeps sources and edits from lining up by
// chance.
static Bytes pattern(size_t size, uint32_t seed)
{
    Bytes b(size);
    for (size_t i = 0; i < size; i++)
        b[i] = (uint8_t)((i * 2654435761u + seed) >> 13);
    return b;
}

// Applies with checksums checked (the false) and records a failure when the code differs from
// expected. It still returns the target, so the caller's comparison runs and reports too.
static Bytes applied(const Bytes &patch, const Bytes &source, PatchCode expected = PATCH_OK)
{
    Bytes target;
    PatchOutcome outcome = apply_patch(patch, source, target, false);
    EXPECT_EQ(outcome.code, expected) << outcome.message;
    return target;
}

// ---- round trips ------------------------------------------------------------

struct Pair {
    // Shown by SCOPED_TRACE, and turned into a seed file's name.
    const char *name;
    // Every edit case shares one source; only the target differs.
    Bytes source, target;
};

// Builds the edit cases that both the round trips and the fuzzer seeds use; base_size is 5000 for
// round trips and 600 for seeds. around_eof_offset adds three images larger than IPS_EOF_OFFSET.
// Seeds leave those out because the seed layout holds only a 16-bit source length.
static std::vector<Pair> pairs(size_t base_size, bool around_eof_offset)
{
    const Bytes base = pattern(base_size, 7);
    std::vector<Pair> list;
    // Copies the base, lets change edit the copy, and records base and copy as one case.
    auto edit = [&](const char *name, auto change) {
        Bytes target = base;
        change(target);
        list.push_back({name, base, target});
    };
    edit("identical", [](Bytes &) {});
    // One bit in the middle flipped: the smallest possible change.
    edit("one byte", [](Bytes &t) { t[t.size() / 2] ^= 1; });
    // Every byte inverted, so no byte of the source can be reused in place.
    edit("every byte", [](Bytes &t) { for (uint8_t &b : t) b = (uint8_t)~b; });
    edit("first byte", [](Bytes &t) { t[0] ^= 0x80; });
    edit("last byte", [](Bytes &t) { t.back() ^= 0x80; });
    // 190 bytes of 0xAA and 7 zeros, separated by the two untouched bytes at 200 and 201:
    // candidates for run-length records and TargetCopy.
    edit("runs of one value", [](Bytes &t) {
        std::fill(t.begin() + 10, t.begin() + 200, 0xAA);
        std::fill(t.begin() + 202, t.begin() + 209, 0x00);
    });
    // Every third byte from 100 changed, leaving gaps of two unchanged bytes. Such gaps are
    // shorter than an IPS record header, so records must merge across them.
    edit("scattered with short gaps", [](Bytes &t) { for (size_t i = 100; i + 100 < t.size(); i += 3) t[i] ^= 0x5A; });
    // After the resize the size is base+777, so the 1 lands 77 bytes into the added zeros.
    edit("longer", [](Bytes &t) { t.resize(t.size() + 777, 0); t[t.size() - 700] = 1; });
    // 70000 added bytes is more than the 65535 one IPS record's 16-bit size can hold.
    edit("longer by zeros", [](Bytes &t) { t.resize(t.size() + 70000, 0); });
    // Cut to a third, then one byte in the middle of what is left is changed. IPS can express this
    // only with its truncation size.
    edit("shorter", [](Bytes &t) { t.resize(t.size() / 3); t[t.size() / 2] ^= 3; });
    edit("emptied", [](Bytes &t) { t.clear(); });
    // Copies bytes 10..39 in at 100, shifting everything after them by 30. BPS can still copy the
    // shifted bytes from the source.
    edit("bytes inserted", [](Bytes &t) { t.insert(t.begin() + 100, t.begin() + 10, t.begin() + 40); });
    // Removes bytes 50..89, shifting the rest back by 40.
    edit("bytes removed", [](Bytes &t) { t.erase(t.begin() + 50, t.begin() + 90); });
    // Every byte moves by half the size, so copies need offsets both forwards and backwards.
    edit("halves swapped", [](Bytes &t) { std::rotate(t.begin(), t.begin() + t.size() / 2, t.end()); });
    // An empty source: every target byte must come from the patch itself.
    list.push_back({"from nothing", {}, pattern(300, 1)});
    list.push_back({"both empty", {}, {}});
    if (!around_eof_offset)
        return list;
    // Around the offset whose 3 bytes read "EOF": an IPS record must not start there.
    Bytes big = pattern(IPS_EOF_OFFSET + 200, 3);
    // Changes target bytes [from, to): a negative value inverts each one, any other value sets
    // them all to it.
    auto around = [&](const char *name, size_t from, size_t to, int value) {
        Bytes target = big;
        for (size_t i = from; i < to; i++)
            target[i] = value < 0 ? (uint8_t)~target[i] : (uint8_t)value;
        list.push_back({name, big, target});
    };
    // Changes only the one byte at the offset itself.
    around("at 0x454F46", IPS_EOF_OFFSET, IPS_EOF_OFFSET + 1, -1);
    // A 100-byte run of 0x42 starting at the offset, which tempts the encoder to write a
    // run-length record there.
    around("run at 0x454F46", IPS_EOF_OFFSET, IPS_EOF_OFFSET + 100, 0x42);
    // The changed stretch runs 65555 bytes, from 65545 before the offset to 10 after it. That is
    // longer than one record holds, so records split inside it and none may start at the offset.
    around("record over 0x454F46", IPS_EOF_OFFSET - 65535 - 10, IPS_EOF_OFFSET + 10, -1);
    return list;
}

// Each case must round-trip through both encoders, and describe_patch must call each result well
// formed. ips_create is asserted because it can refuse, though none of these cases is over its
// size limit.
TEST(PatchCodec, BothFormatsRoundTrip)
{
    for (const Pair &p : pairs(5000, true)) {
        SCOPED_TRACE(p.name);
        Bytes bps = bps_create(p.source, p.target, "");
        EXPECT_EQ(applied(bps, p.source), p.target);
        // describe_patch runs a second time only to print its problem on failure.
        EXPECT_TRUE(describe_patch(bps).well_formed) << describe_patch(bps).problem;

        Bytes ips;
        std::string problem;
        ASSERT_TRUE(ips_create(p.source, p.target, ips, problem)) << problem;
        EXPECT_EQ(applied(ips, p.source), p.target);
        EXPECT_TRUE(describe_patch(ips).well_formed) << describe_patch(ips).problem;
    }
}

// One flipped byte in the demo image must give small patches. An IPS patch of one record is 5
// magic + 3 offset + 2 size + 1 data + 3 EOF = 14 bytes, under the 20 allowed.
TEST(PatchCodec, SmallPatchesForSmallEdits)
{
    const Bytes image = demo_image_bytes();
    Bytes edited = image;
    edited[0x12345] ^= 0xFF;
    Bytes bps = bps_create(image, edited, "");
    Bytes ips;
    std::string problem;
    ASSERT_TRUE(ips_create(image, edited, ips, problem));
    EXPECT_LT(bps.size(), 40u);
    EXPECT_LT(ips.size(), 20u);

    // A run of one value: one run-length record, one TargetCopy.
    std::fill(edited.begin() + 0x20000, edited.begin() + 0x21000, 0x77);
    // 0x1000 bytes of 0x77 at 0x20000: one run-length record covers them all.
    ASSERT_TRUE(ips_create(image, edited, ips, problem));
    EXPECT_EQ(describe_patch(ips).run_records, 1u);
    EXPECT_LT(ips.size(), 40u);
    bps = bps_create(image, edited, "");
    // actions[3] counts TargetCopy: one overlapping copy repeats the 0x77 already written.
    EXPECT_EQ(describe_patch(bps).actions[3], 1u);
    EXPECT_LT(bps.size(), 60u);
}

TEST(PatchCodec, BpsFindsMovedBytesInTheSource)
{
    // Four bytes inserted near the start of the demo image: everything after
    // them moved, and comes from the source with one SourceCopy.
    const Bytes image = demo_image_bytes();
    Bytes edited = image;
    const uint8_t inserted[] = {1, 2, 3, 4};
    edited.insert(edited.begin() + 0x100, inserted, inserted + 4);
    Bytes bps = bps_create(image, edited, "");
    EXPECT_LT(bps.size(), 60u);
    // actions[2] counts SourceCopy; at least one carries the shifted remainder of the image.
    EXPECT_GE(describe_patch(bps).actions[2], 1u);
    EXPECT_EQ(applied(bps, image), edited);
}

// An IPS record header is 5 bytes (3 offset, 2 size). A gap of 4 costs one record of 6 bytes
// (5+6=11) against two of one byte each (12), so they merge. With a gap of 5 both ways cost 12,
// and the case expects two records.
TEST(PatchCodec, IpsMergesAcrossGapsShorterThanARecordHeader)
{
    const Bytes source = pattern(1000, 5);
    struct Case {
        size_t gap;       // unchanged bytes between two changed ones
        uint64_t records;
    };
    for (Case c : {Case{1, 1}, Case{4, 1}, Case{5, 2}, Case{40, 2}}) {
        Bytes target = source;
        target[100] ^= 1;
        // The second change sits at 101+gap, leaving exactly gap unchanged bytes after byte 100.
        target[101 + c.gap] ^= 1;
        Bytes ips;
        std::string problem;
        ASSERT_TRUE(ips_create(source, target, ips, problem));
        EXPECT_EQ(describe_patch(ips).records, c.records) << "gap " << c.gap;
        EXPECT_EQ(applied(ips, source), target);
    }
}

// IPS offsets are three bytes, so a target one byte over IPS_SIZE_LIMIT is refused with a message
// naming 16 MiB. A target of exactly the limit is accepted.
TEST(PatchCodec, IpsRefusesWhatThreeByteOffsetsCannotReach)
{
    Bytes ips;
    std::string problem;
    EXPECT_FALSE(ips_create({}, Bytes(IPS_SIZE_LIMIT + 1), ips, problem));
    EXPECT_NE(problem.find("16 MiB"), std::string::npos);
    EXPECT_TRUE(ips_create({}, Bytes(IPS_SIZE_LIMIT), ips, problem)) << problem;
}

// ---- patches written by hand ------------------------------------------------

static const Bytes SOURCE8 = text("ABCDEFGH");
// The 22 bytes that bps_with_every_action's actions build from SOURCE8, traced one action per line
// below.
static const Bytes EVERY_ACTION_TARGET = text("ABxyzFGHCDxyzFABxyzzzz");

// An action number is (length-1)*4 plus its kind: 0 SourceRead, 1 TargetRead, 2 SourceCopy, 3
// TargetCopy. For 0x89, 9 = 2*4+1 gives TargetRead of 3. An offset's low bit is its sign, and the
// rest is its size: 0x8D is 13, which gives -6.
static Bytes bps_with_every_action()
{
    // Every number below is one byte: the value with the top bit set.
    const Bytes body = {
        'B', 'P', 'S', '1', 0x88, 0x96, 0x80,   // source 8, target 22, no metadata
        0x84,                                   // SourceRead 2: AB
        0x89, 'x', 'y', 'z',                    // TargetRead 3: xyz
        0x8A, 0x8A,                             // SourceCopy 3 from +5 (0 -> 5): FGH
        0x86, 0x8D,                             // SourceCopy 2 from -6 (8 -> 2): CD
        0x8F, 0x84,                             // TargetCopy 4 from +2 (0 -> 2): xyzF
        0x93, 0x8D,                             // TargetCopy 5 from -6 (6 -> 0): ABxyz
        0x8B, 0x9A,                             // TargetCopy 3 from +13 (5 -> 18): zzz, overlapping
    };
    // The trailers hold the CRCs of SOURCE8 and the expected target. Applying passes only if the
    // actions produce exactly EVERY_ACTION_TARGET.
    return finish_bps(body, SOURCE8, EVERY_ACTION_TARGET);
}

// The XML prefix is shorter than 200 bytes, so resize pads it with spaces to exactly 200.
static std::string long_metadata()
{
    std::string metadata = "<?xml version=\"1.0\"?><patch author=\"someone\">";
    metadata.resize(200, ' ');
    return metadata;
}

static Bytes bps_with_metadata()
{
    // 200 bytes of metadata: its size takes two bytes, 0x48 0x80
    // (72, then 0 more sevens plus the carried 128). One SourceRead of 8.
    std::string metadata = long_metadata();
    // 0x9C is 28 = 7*4+0: a SourceRead of 8, copying the whole source.
    return finish_bps(cat({text("BPS1"), {0x88, 0x88, 0x48, 0x80}, Bytes(metadata.begin(), metadata.end()), {0x9C}}),
                      SOURCE8, SOURCE8);
}

// 16 bytes, so offsets into it are easy to check in the expected results.
static const Bytes IPS_SOURCE = text("0123456789ABCDEF");

// Each record is a 3-byte big-endian offset and a 2-byte size. A size of 0 marks a run-length
// record: a 2-byte count and one value follow.
static Bytes ips_records()
{
    return cat({text("PATCH"),
                {0x00, 0x00, 0x02, 0x00, 0x03, 'x', 'y', 'z'},    // 3 bytes at 2
                {0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x04, 'Q'},  // run of 4 Q at 10
                text("EOF")});
}

// Three bytes after EOF are a truncation size: 0x00000C cuts the result to 12 bytes.
static Bytes ips_truncating()
{
    return cat({ips_records(), {0x00, 0x00, 0x0C}});
}

// One 2-byte record at 0x14 = 20, past the 16-byte source: the result grows to 22 bytes.
static Bytes ips_growing()
{
    return cat({text("PATCH"), {0x00, 0x00, 0x14, 0x00, 0x02, '!', '!'}, text("EOF")});
}

TEST(PatchCodec, HandWrittenBpsWithEveryAction)
{
    Bytes patch = bps_with_every_action();
    EXPECT_EQ(applied(patch, SOURCE8), EVERY_ACTION_TARGET);
    PatchSummary summary = describe_patch(patch);
    EXPECT_TRUE(summary.well_formed) << summary.problem;
    // One SourceRead, one TargetRead, two SourceCopy and three TargetCopy: the seven actions
    // written by hand.
    EXPECT_EQ(summary.actions[0], 1u);
    EXPECT_EQ(summary.actions[1], 1u);
    EXPECT_EQ(summary.actions[2], 2u);
    EXPECT_EQ(summary.actions[3], 3u);
}

TEST(PatchCodec, HandWrittenBpsWithMetadata)
{
    Bytes patch = bps_with_metadata();
    EXPECT_EQ(applied(patch, SOURCE8), SOURCE8);
    PatchSummary summary = describe_patch(patch);
    EXPECT_TRUE(summary.well_formed) << summary.problem;
    EXPECT_EQ(summary.metadata, long_metadata());
    // Our encoder spells the same header the same way.
    Bytes ours = bps_create(SOURCE8, SOURCE8, long_metadata());
    // The first 8 bytes are BPS1, source 8, target 8, and metadata size 0x48 0x80. Equal bytes
    // show the encoder writes 200 the same way.
    EXPECT_EQ(Bytes(ours.begin(), ours.begin() + 8), Bytes(patch.begin(), patch.begin() + 8));
}

TEST(PatchCodec, HandWrittenIps)
{
    // Bytes 0..1 stay, xyz covers 2..4, 56789 stays, QQQQ covers 10..13, and the truncation cuts
    // at 12.
    EXPECT_EQ(applied(ips_truncating(), IPS_SOURCE), text("01xyz56789QQ"));
    // The same records without a truncation keep all 16 bytes, EF included.
    EXPECT_EQ(applied(ips_records(), IPS_SOURCE), text("01xyz56789QQQQEF"));
    // A record past the end: the gap reads as zeros.
    EXPECT_EQ(applied(ips_growing(), IPS_SOURCE), cat({IPS_SOURCE, {0, 0, 0, 0}, text("!!")}));

    // A record may start anywhere its three offset bytes reach and run on
    // past 16 MiB, as other IPS tools apply it.
    Bytes far = cat({text("PATCH"), {0xFF, 0xFF, 0xF0, 0x00, 0x20}, Bytes(32, 'z'), text("EOF")});
    Bytes grown = applied(far, IPS_SOURCE);
    EXPECT_EQ(grown.size(), 16777232u);
    // The last of the zero-filled gap, then the 32 z bytes.
    EXPECT_EQ(Bytes(grown.end() - 33, grown.end()), cat({{0}, Bytes(32, 'z')}));
    EXPECT_TRUE(describe_patch(far).well_formed) << describe_patch(far).problem;

    // A run of no bytes does nothing, even on an empty source.
    EXPECT_EQ(applied(cat({text("PATCH"), {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 'x'}, text("EOF")}), {}), Bytes());

    PatchSummary summary = describe_patch(ips_truncating());
    EXPECT_TRUE(summary.well_formed);
    EXPECT_EQ(summary.records, 2u);
    EXPECT_EQ(summary.run_records, 1u);
    // 3 bytes from the xyz record plus 4 from the run of Q.
    EXPECT_EQ(summary.bytes_written, 7u);
    EXPECT_TRUE(summary.truncates);
    EXPECT_EQ(summary.truncation, 12u);
}

// ---- malformed patches ------------------------------------------------------

struct BadPatch {
    // Shown by SCOPED_TRACE, and used for seed file names.
    const char *name;
    Bytes patch;
    // The code apply_patch must return for this patch.
    PatchCode code;
    const char *says;   // a piece of the message
};

// The bps helper closes a body with SOURCE8's CRC as both source and target, so only the body is
// at fault. head reads source 8, target 8, metadata 0.
static std::vector<BadPatch> bad_patches()
{
    auto bps = [](const Bytes &body) { return finish_bps(body, SOURCE8, SOURCE8); };
    const Bytes head = {'B', 'P', 'S', '1', 0x88, 0x88, 0x80};   // source 8, target 8, no metadata
    Bytes damaged = bps(cat({head, {0x9C}}));
    // Flipping a bit of the patch's own CRC leaves everything else valid: PATCH_DAMAGED.
    damaged.back() ^= 1;
    // The right size but another image's CRC: PATCH_WRONG_SOURCE, not damaged.
    Bytes other_source = finish_bps(cat({head, {0x9C}}), text("abcdefgh"), text("abcdefgh"));
    // One byte after the trailer shifts where the 12 CRC bytes are read from, so the patch reads
    // as damaged.
    Bytes one_byte_more = cat({bps(cat({head, {0x9C}})), {0x00}});
    // Source 16, target 16, one SourceRead of all 16.
    Bytes sixteen = finish_bps(cat({text("BPS1"), {0x90, 0x90, 0x80, 0xBC}}), Bytes(16, 'a'), Bytes(16, 'a'));
    // The target size decodes to 335560832 (0, 0, 0, then 31 times 2^21, plus the carries
    // 128+16384+2097152+268435456). That is over the 67108864 limit.
    Bytes huge = bps(cat({text("BPS1"), {0x88, 0x00, 0x00, 0x00, 0x1F, 0x80, 0x80}, {0x9C}}));  // target 320 MiB
    // Each says is only a fragment, matched with find. For example, 0x9E 0x92 is a SourceCopy of 8
    // with offset +9, hence "moves 9 bytes on".
    return {
        {"empty", {}, PATCH_MALFORMED, "empty"},
        {"not a patch", text("hello, world"), PATCH_MALFORMED, "not a patch"},
        {"BPS magic only", text("BPS1"), PATCH_MALFORMED, "too short"},
        {"IPS magic only", text("PATCH"), PATCH_MALFORMED, "before its \"EOF\""},
        {"BPS source size cut", bps(cat({text("BPS1"), {0x01, 0x02, 0x03}})), PATCH_MALFORMED, "source size"},
        {"BPS target size cut", bps(cat({text("BPS1"), {0x88, 0x02, 0x03}})), PATCH_MALFORMED, "target size"},
        {"BPS metadata size cut", bps(cat({text("BPS1"), {0x88, 0x88, 0x03}})), PATCH_MALFORMED, "metadata size"},
        {"BPS metadata cut", bps(cat({text("BPS1"), {0x88, 0x88, 0x85, 'a'}})), PATCH_MALFORMED, "metadata"},
        {"BPS action cut", bps(cat({head, {0x1C}})), PATCH_MALFORMED, "action at byte 7 is cut short"},
        {"BPS copy offset cut", bps(cat({head, {0x9E, 0x01}})), PATCH_MALFORMED, "copy offset"},
        {"BPS number over 64 bits", bps(cat({text("BPS1"), Bytes(10, 0x7F), {0x81, 0x88, 0x80}})), PATCH_MALFORMED,
         "larger than 64 bits"},
        {"BPS TargetRead cut", bps(cat({head, {0x9D, 'a', 'b'}})), PATCH_MALFORMED, "past the end of the actions"},
        {"BPS action past the target", bps(cat({head, {0xA0}})), PATCH_MALFORMED, "past the end of the 8-byte target"},
        {"BPS SourceRead past the source", bps(cat({text("BPS1"), {0x88, 0x90, 0x80}, {0xBC}})), PATCH_MALFORMED,
         "past the end of the 8-byte source"},
        {"BPS SourceCopy moved past the source", bps(cat({head, {0x9E, 0x92}})), PATCH_MALFORMED, "moves 9 bytes on"},
        {"BPS SourceCopy past the source", bps(cat({head, {0x9E, 0x82}})), PATCH_MALFORMED,
         "SourceCopy at byte 7 reads past the end"},
        {"BPS SourceCopy before 0", bps(cat({head, {0x9E, 0x83}})), PATCH_MALFORMED, "before the start"},
        {"BPS TargetCopy before 0", bps(cat({head, {0x80, 0x9B, 0x83}})), PATCH_MALFORMED, "before the start"},
        {"BPS TargetCopy of unwritten bytes", bps(cat({head, {0x9F, 0x80}})), PATCH_MALFORMED, "not yet written"},
        {"BPS actions end early", bps(cat({head, {0x98}})), PATCH_MALFORMED, "end after 7 of the 8"},
        {"BPS damaged", damaged, PATCH_DAMAGED, "damaged"},
        {"BPS with a byte added at its end", one_byte_more, PATCH_DAMAGED, "damaged BPS patch"},
        {"BPS source shorter than it reads", sixteen, PATCH_SHORT_SOURCE,
         "made for another image: it wants one of 16 bytes with CRC32 cfd668d5; this one has 8 bytes, CRC32 "
         "68dcb61c, and the patch reads past its end"},
        {"BPS wrong source", other_source, PATCH_WRONG_SOURCE,
         "made for another image: it wants one of 8 bytes with CRC32 aeef2a50; this one has CRC32 68dcb61c"},
        {"BPS wrong source size", finish_bps(cat({text("BPS1"), {0x89, 0x88, 0x80, 0x9C}}), SOURCE8, SOURCE8),
         PATCH_WRONG_SOURCE,
         "made for another image: it wants one of 9 bytes with CRC32 68dcb61c; this one has 8 bytes, CRC32 68dcb61c"},
        {"BPS target over the limit", huge, PATCH_TOO_LARGE, "a target of 335560832 bytes is more than the 67108864 allowed"},
        {"IPS record cut in its offset", cat({text("PATCH"), {0x00, 0x01}}), PATCH_MALFORMED, "cut short"},
        {"IPS record cut in its data", cat({text("PATCH"), {0x00, 0x00, 0x01, 0x00, 0x05, 'a'}}), PATCH_MALFORMED,
         "holds 5 bytes, only 1 follow"},
        {"IPS run cut", cat({text("PATCH"), {0x00, 0x00, 0x01, 0x00, 0x00, 0x01}}), PATCH_MALFORMED,
         "run-length record at byte 5 is cut short"},
        {"IPS junk after EOF", cat({text("PATCH"), text("EOF"), {1, 2}}), PATCH_MALFORMED, "after its \"EOF\""},
    };
}

TEST(PatchCodec, MalformedPatchesAreRefusedWithAReason)
{
    // The target starts as "untouched", so any partial write by a refused patch is caught.
    // Messages must be one line, and for malformed or damaged patches they must equal
    // describe_patch's problem.
    for (const BadPatch &bad : bad_patches()) {
        SCOPED_TRACE(bad.name);
        Bytes target = text("untouched");
        PatchOutcome outcome = apply_patch(bad.patch, SOURCE8, target, false);
        EXPECT_EQ(outcome.code, bad.code) << outcome.message;
        EXPECT_NE(outcome.message.find(bad.says), std::string::npos) << outcome.message;
        EXPECT_EQ(outcome.message.find('\n'), std::string::npos);
        EXPECT_EQ(target, text("untouched"));
        // apply and info name the same first problem.
        if (bad.code == PATCH_MALFORMED || bad.code == PATCH_DAMAGED) {
            PatchSummary summary = describe_patch(bad.patch);
            EXPECT_FALSE(summary.well_formed);
            EXPECT_EQ(summary.problem, outcome.message);
        }
    }
}

TEST(PatchCodec, IgnoringChecksumsNeverPassesADamagedPatch)
{
    for (const BadPatch &bad : bad_patches()) {
        SCOPED_TRACE(bad.name);
        Bytes target;
        // Ignoring checksums lets only a wrong-source patch through, and only with a warning
        // holding the same text. Malformed, damaged, short-source and too-large patches keep their
        // codes.
        PatchOutcome outcome = apply_patch(bad.patch, SOURCE8, target, true);
        if (bad.code == PATCH_WRONG_SOURCE) {
            EXPECT_EQ(outcome.code, PATCH_OK) << outcome.message;
            ASSERT_FALSE(outcome.warnings.empty());
            EXPECT_NE(outcome.warnings[0].find(bad.says), std::string::npos);
        } else {
            EXPECT_EQ(outcome.code, bad.code);
        }
    }
}

TEST(PatchCodec, TargetLimitComesBeforeAnyAllocation)
{
    // A target of 2^57 - 1 bytes: refused by size, not by a failed allocation.
    Bytes patch = finish_bps(cat({text("BPS1"), {0x88}, {0x7F, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x80}, {0x80}}),
                             SOURCE8, SOURCE8);
    Bytes target;
    EXPECT_EQ(apply_patch(patch, SOURCE8, target, true).code, PATCH_TOO_LARGE);
    // 100 zero bytes from SOURCE8. The fifth argument of apply_patch is the target limit,
    // inclusive: 99 refuses the patch and 100 takes it.
    Bytes small_limit = bps_create(SOURCE8, Bytes(100), "");
    EXPECT_EQ(apply_patch(small_limit, SOURCE8, target, false, 99).code, PATCH_TOO_LARGE);
    EXPECT_EQ(apply_patch(small_limit, SOURCE8, target, false, 100).code, PATCH_OK);
}

// ---- the program ------------------------------------------------------------

// A scratch folder holding clean.nes, the demo image, and hack.nes, the
// same with one byte changed at offset at; gives hack.nes's bytes.
static Bytes clean_and_hack(size_t at)
{
    // clean.nes stays the demo image; only hack.nes and the returned bytes carry the change.
    scratch_dir();
    Bytes image = demo_image_bytes();
    write_bytes("clean.nes", image);
    image[at] ^= 0x10;
    write_bytes("hack.nes", image);
    return image;
}

TEST(ToolPatch, CreateAndApplyTheDemoImage)
{
    Bytes edited = clean_and_hack(0x1234);
    // The extension picks the format, in either case as hack.BPS shows. IPS has no checksums, so
    // only IPS applies warn of that.
    for (const char *name : {"hack.bps", "hack.ips", "hack.BPS"}) {
        SCOPED_TRACE(name);
        ToolRun create = run_tool({"patch", "create", "clean.nes", "hack.nes", "-o", name});
        ASSERT_EQ(create.status, 0) << create.err;
        EXPECT_LT(read_bytes(name).size(), strstr(name, "ips") ? 20u : 40u);
        std::string out = std::string(name) + ".nes";
        ToolRun apply = run_tool({"patch", "apply", name, "clean.nes", "-o", out});
        ASSERT_EQ(apply.status, 0) << apply.err;
        EXPECT_EQ(read_bytes(out), edited);
        EXPECT_EQ(apply.err.find("no checksums") != std::string::npos, strstr(name, "ips") != nullptr) << apply.err;
    }
    // --format rules over the name; a name of neither kind needs it.
    ToolRun plain = run_tool({"patch", "create", "clean.nes", "hack.nes", "-o", "hack.patch"});
    // A name of neither kind fails with status 2 and a message naming --format.
    EXPECT_EQ(plain.status, 2);
    EXPECT_NE(plain.err.find("--format"), std::string::npos);
    EXPECT_EQ(run_tool({"patch", "create", "clean.nes", "hack.nes", "-o", "hack.patch", "--format", "ips"}).status, 0);
    EXPECT_EQ(describe_patch(read_bytes("hack.patch")).format, FORMAT_IPS);
}

TEST(ToolPatch, OutputNeverReplacesAnInput)
{
    Bytes edited = clean_and_hack(5);
    Bytes image = demo_image_bytes();
    ASSERT_EQ(run_tool({"patch", "create", "clean.nes", "hack.nes", "-o", "hack.bps"}).status, 0);
    // Each of these must fail, even with --force: output naming an input (./hack.bps too), an
    // existing file without --force, and Latin-1 metadata.
    const std::vector<std::vector<std::string>> refused = {
        {"patch", "apply", "hack.bps", "clean.nes", "-o", "clean.nes", "--force"},
        {"patch", "apply", "hack.bps", "clean.nes", "-o", "./hack.bps", "--force"},
        {"patch", "create", "clean.nes", "hack.nes", "-o", "hack.nes", "--force", "--format", "bps"},
        {"patch", "create", "clean.nes", "hack.nes", "-o", "clean.nes", "--force", "--format", "ips"},
        {"patch", "create", "clean.nes", "hack.nes", "-o", "hack.bps"},   // exists, no --force
        // BPS metadata is UTF-8; Latin-1 would make a patch other tools cannot read.
        {"patch", "create", "clean.nes", "hack.nes", "-o", "latin1.bps", "--metadata", "caf\xe9"},
    };
    Bytes patch = read_bytes("hack.bps");
    for (const auto &args : refused) {
        ToolRun run = run_tool(args);
        EXPECT_EQ(run.status, 2) << args[1] << " " << args[5];
        // Exactly one line, starting with the program's name.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.err.rfind("quorvik-tool: ", 0), 0u) << run.err;
    }
    EXPECT_EQ(read_bytes("clean.nes"), image);
    EXPECT_EQ(read_bytes("hack.nes"), edited);
    EXPECT_EQ(read_bytes("hack.bps"), patch);
    // No input changed and no temporary left behind.
    EXPECT_EQ(folder_entries("."), (std::vector<std::string>{"clean.nes", "hack.bps", "hack.nes"}));
    // With --force and valid metadata, the same output is replaced.
    ToolRun forced = run_tool({"patch", "create", "clean.nes", "hack.nes", "-o", "hack.bps", "--force", "--metadata", "v2"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(describe_patch(read_bytes("hack.bps")).metadata, "v2");
}

TEST(ToolPatch, MalformedPatchesLeaveNoFile)
{
    scratch_dir();
    write_bytes("source.bin", SOURCE8);
    for (const BadPatch &bad : bad_patches()) {
        SCOPED_TRACE(bad.name);
        write_bytes("bad.patch", bad.patch);
        // Every bad patch through the program: status 2, one line starting with the patch's name,
        // and nothing written beside the two inputs.
        ToolRun run = run_tool({"patch", "apply", "bad.patch", "source.bin", "-o", "out.bin"});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.rfind("quorvik-tool: bad.patch: ", 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find(bad.says), std::string::npos) << run.err;
        EXPECT_EQ(folder_entries("."), (std::vector<std::string>{"bad.patch", "source.bin"}));
        if (bad.code == PATCH_WRONG_SOURCE) {
            // What the patch was made for first, the way past it last.
            EXPECT_EQ(run.err, "quorvik-tool: bad.patch: " + std::string(bad.says) +
                                   "; --ignore-checksums writes the result anyway\n");
            ToolRun forced = run_tool({"patch", "apply", "bad.patch", "source.bin", "-o", "out.bin", "--ignore-checksums"});
            EXPECT_EQ(forced.status, 0);
            EXPECT_NE(forced.err.find("warning: bad.patch: made for another image"), std::string::npos) << forced.err;
            // These patches leave SOURCE8 as it was, so the forced result equals it.
            EXPECT_EQ(read_bytes("out.bin"), SOURCE8);
            // Removed so that the next case's folder check holds.
            unlink("out.bin");
        }
    }
}

TEST(ToolPatch, InfoDescribesBothFormats)
{
    scratch_dir();
    write_bytes("a.bin", SOURCE8);
    write_bytes("b.bin", text("ABCDEFGHIJ"));
    // Metadata in Latin-1 and with a control character, from some other
    // program: still valid JSON.
    write_bytes("p.bps", bps_create(SOURCE8, text("ABCDEFGHIJ"), "caf\xe9\x01 \xc3\xa9"));
    ToolRun json = run_tool({"patch", "info", "p.bps", "--json"});
    EXPECT_EQ(json.status, 0) << json.err;
    char crc_text[40];
    // The CRC is shown as 8 lowercase hex digits in quotes.
    snprintf(crc_text, sizeof crc_text, "\"source_crc32\": \"%08x\"", crc(SOURCE8));
    EXPECT_NE(json.out.find(crc_text), std::string::npos) << json.out;
    // The Latin-1 byte is the character it stands for there, U+00E9.
    EXPECT_EQ(nlohmann::json::parse(json.out)["metadata"], "caf\u00e9\u0001 \u00e9") << json.out;
    EXPECT_NE(json.out.find("\"well_formed\": true"), std::string::npos);
    EXPECT_NE(json.out.find("\"target_size\": 10"), std::string::npos);

    // From the 10-byte b.bin to the 8-byte a.bin, whose first 8 bytes match: zero records and a
    // truncation to 8.
    ASSERT_EQ(run_tool({"patch", "create", "b.bin", "a.bin", "-o", "p.ips"}).status, 0);
    ToolRun ips = run_tool({"patch", "info", "p.ips"});
    EXPECT_EQ(ips.status, 0);
    EXPECT_NE(ips.out.find("format: IPS\nrecords: 0 (0 run-length)\nbytes written: 0\ntruncation: 8 bytes\n"),
              std::string::npos)
        << ips.out;

    // A patch that is not well formed is described still, with status 1;
    // a file that is no patch at all is an error.
    Bytes cut = read_bytes("p.bps");
    // Without its last byte the patch CRC no longer checks: described still, with status 1.
    cut.resize(cut.size() - 1);
    write_bytes("cut.bps", cut);
    ToolRun broken = run_tool({"patch", "info", "cut.bps", "--json"});
    EXPECT_EQ(broken.status, 1);
    EXPECT_NE(broken.out.find("\"well_formed\": false"), std::string::npos);
    // One too short to hold its sizes and CRC32s shows none of them.
    write_bytes("short.bps", text("BPS1\x80\x80"));
    ToolRun short_text = run_tool({"patch", "info", "short.bps"});
    EXPECT_EQ(short_text.status, 1);
    EXPECT_EQ(short_text.out.find("CRC32:"), std::string::npos) << short_text.out;
    EXPECT_EQ(short_text.out.find("size:"), std::string::npos) << short_text.out;
    EXPECT_NE(run_tool({"patch", "info", "short.bps", "--json"}).out.find("\"patch_crc32\": null"),
              std::string::npos);
    write_bytes("none.bps", text("nothing"));
    ToolRun none = run_tool({"patch", "info", "none.bps"});
    // A file that is no patch is an error: status 2 and nothing on standard output.
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.out, "");
}

// A patch applied twice, and a patch made on the headered image applied to
// a dump without the header: each named as what it is, and nothing written.
TEST(ToolPatch, AppliedTwiceAndHeaderlessSourceAreNamed)
{
    clean_and_hack(0x2345);
    ASSERT_EQ(run_tool({"patch", "create", "clean.nes", "hack.nes", "-o", "hack.bps"}).status, 0);
    Bytes clean = read_bytes("clean.nes");
    // The clean image without its first 16 bytes, the iNES header.
    write_bytes("dump.bin", Bytes(clean.begin() + 16, clean.end()));
    struct Case {
        const char *source, *says;
    } cases[] = {
        {"hack.nes", "already is this patch's result"},
        {"dump.bin", "the image this patch expects without its 16-byte iNES header. Add it with "
                     "'quorvik-tool header dump.bin -o IMAGE' and apply the patch to IMAGE"},
    };
    // Each case is named for what it is, status 2, without the --ignore-checksums hint, and
    // out.nes is never made.
    for (const Case &c : cases) {
        ToolRun run = run_tool({"patch", "apply", "hack.bps", c.source, "-o", "out.nes"});
        EXPECT_EQ(run.status, 2) << c.source;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("--ignore-checksums"), std::string::npos) << run.err;
        EXPECT_FALSE(file_exists("out.nes"));
    }
    // What the message says to do works.
    ASSERT_EQ(run_tool({"header", "dump.bin", "-o", "fixed.nes"}).status, 0);
    ToolRun fixed = run_tool({"patch", "apply", "hack.bps", "fixed.nes", "-o", "out.nes"});
    EXPECT_EQ(fixed.status, 0) << fixed.err;
    EXPECT_EQ(read_bytes("out.nes"), read_bytes("hack.nes"));
}

// ---- seeds of the fuzzer ----------------------------------------------------

// fuzz_patch's seed corpus from the patches above, in its input layout (see
// fuzz/fuzz_patch.cpp): a flags byte, the source's length and bytes, the
// patch. Written only when QUORVIK_PATCH_SEEDS names a folder:
//   QUORVIK_PATCH_SEEDS=$PWD/fuzz/corpus/patch build/tests/test_tool --gtest_filter=PatchSeeds.*
// (an absolute name: other tests change the working folder)
TEST(PatchSeeds, WrittenWhenAsked)
{
    const char *folder = getenv("QUORVIK_PATCH_SEEDS");
    if (!folder)
        GTEST_SKIP() << "QUORVIK_PATCH_SEEDS names no folder";
    // Names keep letters, digits and dots; anything else becomes an underscore.
    auto seed = [&](std::string name, uint8_t flags, const Bytes &source, const Bytes &patch) {
        for (char &c : name)
            if (!isalnum((unsigned char)c) && c != '.')
                c = '_';
        // The flags byte, then the source length as two little-endian bytes, so every source here
        // must be under 65536 bytes. That is why pairs runs with 600 and without the large IPS
        // cases.
        Bytes input = cat({{flags, (uint8_t)source.size(), (uint8_t)(source.size() >> 8)}, source, patch});
        write_bytes(std::string(folder) + "/" + name, input);
    };
    for (const Pair &p : pairs(600, false)) {
        // Each seed BPS carries the metadata "seed".
        seed(std::string(p.name) + ".bps", 0, p.source, bps_create(p.source, p.target, "seed"));
        Bytes ips;
        std::string problem;
        ASSERT_TRUE(ips_create(p.source, p.target, ips, problem));
        seed(std::string(p.name) + ".ips", 0, p.source, ips);
    }
    seed("hand every action.bps", 0, SOURCE8, bps_with_every_action());
    seed("hand metadata.bps", 0, SOURCE8, bps_with_metadata());
    seed("hand truncating.ips", 0, IPS_SOURCE, ips_truncating());
    seed("hand growing.ips", 0, IPS_SOURCE, ips_growing());
    // The malformed patches go in with flags 3, the others with 0.
    for (const BadPatch &bad : bad_patches())
        seed(std::string("bad ") + bad.name, 3, SOURCE8, bad.patch);
}
