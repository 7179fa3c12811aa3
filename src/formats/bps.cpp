// The BPS codec: one walk over a patch that apply and describe share, and
// the encoder. Layout in bps.h.
#include "formats/bps.h"

#include <zlib.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "formats/text.h"

constexpr uint8_t BPS_MAGIC[] = {'B', 'P', 'S', '1'};
static_assert(sizeof BPS_MAGIC == 4);
constexpr size_t BPS_TAIL = 12;   // the three CRC32s
constexpr int SOURCE_READ = 0, TARGET_READ = 1, SOURCE_COPY = 2, TARGET_COPY = 3;
constexpr const char *ACTION_NAMES[] = {"SourceRead", "TargetRead", "SourceCopy", "TargetCopy"};
static_assert(sizeof ACTION_NAMES / sizeof ACTION_NAMES[0] == 4);

static uint32_t crc_of(const uint8_t *data, size_t size)
{
    return (uint32_t)crc32_z(0, data, size);
}

static uint32_t read_le32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// ---- numbers ----------------------------------------------------------------

// Each byte holds 7 bits, low first; the top bit ends the number. A byte
// without the top bit also adds the next place's unit, so that every value
// has exactly one spelling.
static void put_number(std::vector<uint8_t> &out, uint64_t value)
{
    for (;;) {
        uint8_t low = (uint8_t)(value & 0x7F);
        value >>= 7;
        if (value == 0) {
            out.push_back((uint8_t)(0x80 | low));
            return;
        }
        out.push_back(low);
        value--;
    }
}

enum NumberRead { NUMBER_OK, NUMBER_CUT, NUMBER_OVERFLOW };

// Reads a number at patch[at] not reaching end; at moves past it.
static NumberRead get_number(const uint8_t *patch, size_t end, size_t &at, uint64_t &value)
{
    uint64_t result = 0, unit = 1;
    for (;;) {
        if (at >= end)
            return NUMBER_CUT;
        uint8_t byte = patch[at++];
        uint64_t part;
        if (__builtin_mul_overflow((uint64_t)(byte & 0x7F), unit, &part) ||
            __builtin_add_overflow(result, part, &result))
            return NUMBER_OVERFLOW;
        if (byte & 0x80)
            break;
        if (unit > (UINT64_MAX >> 7))
            return NUMBER_OVERFLOW;
        unit <<= 7;
        if (__builtin_add_overflow(result, unit, &result))
            return NUMBER_OVERFLOW;
    }
    value = result;
    return NUMBER_OK;
}

static std::string number_problem(NumberRead read, const char *field, size_t at)
{
    return formatted("malformed BPS patch: %s at byte %zu %s", field, at,
                   read == NUMBER_CUT ? "is cut short" : "is larger than 64 bits");
}

// ---- the header -------------------------------------------------------------

struct BpsHeader {
    uint64_t source_size, target_size, metadata_size;
    size_t metadata_at, actions_at, actions_end;
    uint32_t source_crc, target_crc, patch_crc, patch_crc_found;
    bool crcs_read, sizes_read;   // how far read_header came
};

// Empty when the header reads; else what is wrong. The CRCs are read first,
// so that they are known even of a patch whose header is broken.
static std::string read_header(const std::vector<uint8_t> &patch, BpsHeader &header)
{
    header = BpsHeader{};
    if (patch.size() < sizeof BPS_MAGIC || memcmp(patch.data(), BPS_MAGIC, sizeof BPS_MAGIC) != 0)
        return "not a BPS patch (no \"BPS1\" at its start)";
    // The smallest patch: magic, three one-byte numbers, three CRCs.
    if (patch.size() < sizeof BPS_MAGIC + 3 + BPS_TAIL)
        return formatted("malformed BPS patch: %zu bytes, too short for its header and three CRC32s",
                       patch.size());
    const uint8_t *p = patch.data();
    size_t end = patch.size() - BPS_TAIL;
    header.source_crc = read_le32(p + end);
    header.target_crc = read_le32(p + end + 4);
    header.patch_crc = read_le32(p + end + 8);
    header.patch_crc_found = crc_of(p, patch.size() - 4);
    header.crcs_read = true;

    size_t at = sizeof BPS_MAGIC;
    static constexpr const char *FIELDS[] = {"source size", "target size", "metadata size"};
    uint64_t *values[] = {&header.source_size, &header.target_size, &header.metadata_size};
    for (int i = 0; i < 3; i++) {
        size_t start = at;
        NumberRead read = get_number(p, end, at, *values[i]);
        if (read != NUMBER_OK)
            return number_problem(read, FIELDS[i], start);
    }
    header.sizes_read = true;
    if (header.metadata_size > end - at)
        return formatted("malformed BPS patch: %" PRIu64 " bytes of metadata at byte %zu run past the actions' end",
                       header.metadata_size, at);
    header.metadata_at = at;
    header.actions_at = at + (size_t)header.metadata_size;
    header.actions_end = end;
    return "";
}

// ---- the actions ------------------------------------------------------------

// Walks every action. source may be null (only the bounds of source_size are
// checked) and target may be null (nothing is written); counts may be null.
// Empty when every action stays in bounds and they fill the target exactly.
static std::string walk_actions(const std::vector<uint8_t> &patch, const BpsHeader &header,
                                const uint8_t *source, uint64_t source_size, uint8_t *target,
                                uint64_t *counts)
{
    const uint8_t *p = patch.data();
    const uint64_t target_size = header.target_size;
    size_t at = header.actions_at;
    const size_t end = header.actions_end;
    uint64_t out = 0, source_cursor = 0, target_cursor = 0;
    while (at < end) {
        size_t action_at = at;
        uint64_t data;
        NumberRead read = get_number(p, end, at, data);
        if (read != NUMBER_OK)
            return number_problem(read, "action", action_at);
        int kind = (int)(data & 3);
        uint64_t length = (data >> 2) + 1;
        const char *name = ACTION_NAMES[kind];
        if (length > target_size - out)
            return formatted("malformed BPS patch: %s at byte %zu writes past the end of the %" PRIu64
                           "-byte target",
                           name, action_at, target_size);
        if (counts)
            counts[kind]++;
        switch (kind) {
        case SOURCE_READ:
            if (out + length > source_size)
                return formatted("malformed BPS patch: SourceRead at byte %zu reads past the end of the %" PRIu64
                               "-byte source",
                               action_at, source_size);
            if (source && target)
                memcpy(target + out, source + out, (size_t)length);
            break;
        case TARGET_READ:
            if (length > end - at)
                return formatted("malformed BPS patch: TargetRead at byte %zu runs past the end of the actions",
                               action_at);
            if (target)
                memcpy(target + out, p + at, (size_t)length);
            at += (size_t)length;
            break;
        default: {
            uint64_t move;
            size_t move_at = at;
            read = get_number(p, end, at, move);
            if (read != NUMBER_OK)
                return number_problem(read, "copy offset", move_at);
            uint64_t &cursor = kind == SOURCE_COPY ? source_cursor : target_cursor;
            // Bytes a copy may read from: the source, or the target written so far.
            uint64_t readable = kind == SOURCE_COPY ? source_size : out;
            uint64_t magnitude = move >> 1;
            if (move & 1) {
                if (magnitude > cursor)
                    return formatted("malformed BPS patch: %s at byte %zu moves %" PRIu64
                                   " bytes back from %" PRIu64 ", before the start",
                                   name, action_at, magnitude, cursor);
                cursor -= magnitude;
            } else {
                if (magnitude > readable - cursor)
                    return formatted("malformed BPS patch: %s at byte %zu moves %" PRIu64 " bytes on from %" PRIu64
                                   ", past what it may read",
                                   name, action_at, magnitude, cursor);
                cursor += magnitude;
            }
            if (kind == SOURCE_COPY) {
                if (cursor > source_size || length > source_size - cursor)
                    return formatted("malformed BPS patch: SourceCopy at byte %zu reads past the end of the %" PRIu64
                                   "-byte source",
                                   action_at, source_size);
                if (source && target)
                    memcpy(target + out, source + cursor, (size_t)length);
            } else {
                // Byte by byte from what is already written: the read stays
                // behind the write, and an overlap repeats a pattern.
                if (cursor >= out)
                    return formatted("malformed BPS patch: TargetCopy at byte %zu reads target byte %" PRIu64
                                   ", not yet written",
                                   action_at, cursor);
                if (target)
                    for (uint64_t i = 0; i < length; i++)
                        target[out + i] = target[cursor + i];
            }
            cursor += length;
            break;
        }
        }
        out += length;
    }
    if (out != target_size)
        return formatted("malformed BPS patch: the actions end after %" PRIu64 " of the %" PRIu64 " target bytes", out,
                       target_size);
    return "";
}

// ---- apply and describe -----------------------------------------------------

static std::string crc_pair(uint32_t expected, uint32_t found)
{
    return formatted("CRC32 expected %08" PRIx32 ", found %08" PRIx32, expected, found);
}

// A source other than the patch's, told as a player compares images: the
// patch was made for another one, then the size and CRC32 it wants (as a
// patch's archive lists them), then this one's; the caller adds any way on.
static std::string another_image(uint64_t wanted_size, uint32_t wanted_crc, size_t size, uint32_t crc)
{
    if (size == wanted_size)
        return formatted("made for another image: it wants one of %" PRIu64 " bytes with CRC32 %08" PRIx32
                         "; this one has CRC32 %08" PRIx32,
                         wanted_size, wanted_crc, crc);
    return formatted("made for another image: it wants one of %" PRIu64 " bytes with CRC32 %08" PRIx32
                     "; this one has %zu bytes, CRC32 %08" PRIx32,
                     wanted_size, wanted_crc, size, crc);
}

static std::string damaged(const BpsHeader &header)
{
    return formatted("damaged BPS patch: its CRC32 is %08" PRIx32 ", it records %08" PRIx32, header.patch_crc_found,
                   header.patch_crc);
}

// Apply and info name the same first problem of a patch: its own CRC32
// (a damaged download is named as such, whatever its damaged bytes seem to
// say), then its header, then its actions against the source size it
// records. The first two here.
static std::string bps_header_problem(const std::vector<uint8_t> &patch, BpsHeader &header)
{
    std::string problem = read_header(patch, header);
    if (header.crcs_read && header.patch_crc != header.patch_crc_found)
        return damaged(header);
    return problem;
}

PatchOutcome bps_apply(const std::vector<uint8_t> &patch, const std::vector<uint8_t> &source,
                       std::vector<uint8_t> &target, bool ignore_checksums, size_t target_limit,
                       BpsSourceCheck source_check)
{
    PatchOutcome outcome;
    auto refuse = [&](PatchCode code, std::string message) {
        outcome.code = code;
        outcome.message = std::move(message);
        return outcome;
    };
    // A check that --ignore-checksums may turn into a warning.
    auto check = [&](PatchCode code, std::string message) {
        if (!ignore_checksums) {
            refuse(code, std::move(message));
            return false;
        }
        outcome.warnings.push_back(std::move(message));
        return true;
    };

    BpsHeader header;
    std::string problem = bps_header_problem(patch, header);
    if (!problem.empty())
        return refuse(header.crcs_read && header.patch_crc != header.patch_crc_found ? PATCH_DAMAGED
                                                                                      : PATCH_MALFORMED,
                      problem);
    if (header.target_size > target_limit)
        return refuse(PATCH_TOO_LARGE, formatted("BPS patch: a target of %" PRIu64 " bytes is more than the %zu allowed",
                                               header.target_size, target_limit));
    problem = walk_actions(patch, header, nullptr, header.source_size, nullptr, nullptr);
    if (!problem.empty())
        return refuse(PATCH_MALFORMED, problem);
    // A mistake easily made, named as such: the patch applied a second time;
    // then the caller's own (a source without its header, say).
    uint32_t source_crc = crc_of(source.data(), source.size());
    if (source.size() == header.target_size && source_crc == header.target_crc && header.source_crc != header.target_crc &&
        !check(PATCH_APPLIED, formatted("the source already is this patch's result (CRC32 %08" PRIx32 "): it was "
                                      "applied before, and the source is ready as it is",
                                      source_crc)))
        return outcome;
    if (source_check) {
        std::string message;
        PatchCode code = source_check(header.source_size, header.source_crc, source, message);
        if (code != PATCH_OK && !check(code, std::move(message)))
            return outcome;
    }
    // Actions that read past a shorter source cannot be carried out at all.
    if (source.size() < header.source_size &&
        !walk_actions(patch, header, nullptr, source.size(), nullptr, nullptr).empty())
        return refuse(PATCH_SHORT_SOURCE, another_image(header.source_size, header.source_crc, source.size(), source_crc)
                                              + ", and the patch reads past its end");
    // A wrong size names the CRC32s too: they tell one image from another.
    if ((header.source_size != source.size() || source_crc != header.source_crc) &&
        !check(PATCH_WRONG_SOURCE, another_image(header.source_size, header.source_crc, source.size(), source_crc)))
        return outcome;

    std::vector<uint8_t> result((size_t)header.target_size);
    problem = walk_actions(patch, header, source.data(), source.size(), result.data(), nullptr);
    if (!problem.empty())
        return refuse(PATCH_MALFORMED, problem);
    uint32_t target_crc = crc_of(result.data(), result.size());
    if (target_crc != header.target_crc &&
        !check(PATCH_WRONG_TARGET, "wrong result: " + crc_pair(header.target_crc, target_crc)))
        return outcome;
    target.swap(result);
    return outcome;
}

void bps_describe(const std::vector<uint8_t> &patch, PatchSummary &summary)
{
    summary.format = FORMAT_BPS;
    BpsHeader header;
    std::string problem = bps_header_problem(patch, header);
    std::string walked = header.actions_at ? walk_actions(patch, header, nullptr, header.source_size, nullptr,
                                                          summary.actions)
                                           : "";
    if (problem.empty())
        problem = walked;
    summary.source_size = header.source_size;
    summary.target_size = header.target_size;
    summary.source_crc = header.source_crc;
    summary.target_crc = header.target_crc;
    summary.patch_crc = header.patch_crc;
    summary.patch_crc_found = header.patch_crc_found;
    summary.crcs_known = header.crcs_read;
    summary.sizes_known = header.sizes_read;
    if (header.actions_at)
        summary.metadata.assign((const char *)patch.data() + header.metadata_at, (size_t)header.metadata_size);
    summary.well_formed = problem.empty();
    summary.problem = problem;
}

// ---- create -----------------------------------------------------------------

// Where in the source each 8-byte window last occurs, by a hash of the
// window (position + 1, 0 for none): finds source bytes that moved. About
// two slots per source byte, at most 2^18.
constexpr size_t WINDOW = 8;
constexpr int INDEX_BITS_MAX = 18;

static uint32_t window_hash(const uint8_t *p, int bits)
{
    uint64_t x;
    memcpy(&x, p, WINDOW);
    return (uint32_t)((x * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

static int index_source(const std::vector<uint8_t> &source, std::vector<uint32_t> &index)
{
    int bits = 4;
    while (bits < INDEX_BITS_MAX && (size_t(1) << bits) < 2 * source.size())
        bits++;
    index.assign(size_t(1) << bits, 0);
    for (size_t at = 0; at + WINDOW <= source.size(); at++)
        index[window_hash(source.data() + at, bits)] = (uint32_t)(at + 1);
    return bits;
}

// A relative move from cursor to to: magnitude << 1, and 1 when backward.
static uint64_t relative_move(uint64_t cursor, uint64_t to)
{
    return to >= cursor ? (to - cursor) << 1 : (cursor - to) << 1 | 1;
}

// Unchanged bytes become SourceRead, runs of one value TargetCopy from the
// byte before, bytes found elsewhere in the source SourceCopy, the rest
// TargetRead. A short stretch of unchanged bytes inside changed ones is
// cheaper read along from the patch than as an action of its own. The
// source is indexed only once a changed stretch grows past a window, so
// that scattered small edits cost no index.
constexpr size_t MIN_SOURCE_READ = 3;
constexpr size_t MIN_RUN_COPY = 4;
constexpr size_t MIN_SOURCE_COPY = 16;
static_assert(MIN_SOURCE_COPY >= WINDOW);

std::vector<uint8_t> bps_create(const std::vector<uint8_t> &source, const std::vector<uint8_t> &target,
                                const std::string &metadata)
{
    std::vector<uint8_t> out(BPS_MAGIC, BPS_MAGIC + sizeof BPS_MAGIC);
    put_number(out, source.size());
    put_number(out, target.size());
    put_number(out, metadata.size());
    out.insert(out.end(), metadata.begin(), metadata.end());

    const uint8_t *s = source.data(), *t = target.data();
    const size_t n = target.size(), common = std::min(source.size(), n);
    size_t i = 0, pending = 0;   // TargetRead bytes from pending not yet written
    uint64_t source_cursor = 0, target_cursor = 0;
    std::vector<uint32_t> index;
    int index_bits = 0;
    auto flush = [&] {
        if (pending < i) {
            put_number(out, (uint64_t)(i - pending - 1) << 2 | TARGET_READ);
            out.insert(out.end(), t + pending, t + i);
        }
    };
    auto copy = [&](int kind, uint64_t &cursor, uint64_t from, size_t length) {
        flush();
        put_number(out, (uint64_t)(length - 1) << 2 | (uint64_t)kind);
        put_number(out, relative_move(cursor, from));
        cursor = from + length;
        i += length;
        pending = i;
    };
    while (i < n) {
        size_t same = i < common ? equal_run(s, t, i, common) : 0;
        if (same > 0 && (same >= MIN_SOURCE_READ || pending == i || i + same == n)) {
            flush();
            put_number(out, (uint64_t)(same - 1) << 2 | SOURCE_READ);
            i += same;
            pending = i;
            continue;
        }
        if (i > 0) {
            size_t run = 0;
            while (i + run < n && t[i + run] == t[i - 1])
                run++;
            if (run >= MIN_RUN_COPY) {
                copy(TARGET_COPY, target_cursor, i - 1, run);
                continue;
            }
        }
        if (i + WINDOW <= n && source.size() >= WINDOW) {
            if (index.empty() && i - pending >= WINDOW) {
                index_bits = index_source(source, index);
                i = pending;   // look again from the stretch's start, now with the index
                continue;
            }
            uint32_t found = index.empty() ? 0 : index[window_hash(t + i, index_bits)];
            if (found) {
                size_t from = found - 1;
                size_t length = match_length(s + from, t + i, std::min(source.size() - from, n - i));
                if (length >= MIN_SOURCE_COPY) {
                    copy(SOURCE_COPY, source_cursor, from, length);
                    continue;
                }
            }
        }
        i++;
    }
    flush();

    uint8_t crcs[8];
    uint32_t values[] = {crc_of(s, source.size()), crc_of(t, n)};
    for (int k = 0; k < 8; k++)
        crcs[k] = (uint8_t)(values[k / 4] >> (8 * (k % 4)));
    out.insert(out.end(), crcs, crcs + 8);
    uint32_t own = crc_of(out.data(), out.size());
    for (int k = 0; k < 4; k++)
        out.push_back((uint8_t)(own >> (8 * k)));
    return out;
}

bool is_bps(const std::vector<uint8_t> &patch)
{
    return patch.size() >= sizeof BPS_MAGIC && memcmp(patch.data(), BPS_MAGIC, sizeof BPS_MAGIC) == 0;
}
