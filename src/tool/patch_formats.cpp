// The BPS and IPS codecs: one walk over a patch that apply and describe
// share for each format, and the encoders. Layouts in patch_formats.h.
#include <zlib.h>

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "tool/header.h"
#include "tool/patch_formats.h"
#include "tool/tool.h"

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
    return printed("malformed BPS patch: %s at byte %zu %s", field, at,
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
        return printed("malformed BPS patch: %zu bytes, too short for its header and three CRC32s",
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
        return printed("malformed BPS patch: %" PRIu64 " bytes of metadata at byte %zu run past the actions' end",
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
            return printed("malformed BPS patch: %s at byte %zu writes past the end of the %" PRIu64
                           "-byte target",
                           name, action_at, target_size);
        if (counts)
            counts[kind]++;
        switch (kind) {
        case SOURCE_READ:
            if (out + length > source_size)
                return printed("malformed BPS patch: SourceRead at byte %zu reads past the end of the %" PRIu64
                               "-byte source",
                               action_at, source_size);
            if (source && target)
                memcpy(target + out, source + out, (size_t)length);
            break;
        case TARGET_READ:
            if (length > end - at)
                return printed("malformed BPS patch: TargetRead at byte %zu runs past the end of the actions",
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
                    return printed("malformed BPS patch: %s at byte %zu moves %" PRIu64
                                   " bytes back from %" PRIu64 ", before the start",
                                   name, action_at, magnitude, cursor);
                cursor -= magnitude;
            } else {
                if (magnitude > readable - cursor)
                    return printed("malformed BPS patch: %s at byte %zu moves %" PRIu64 " bytes on from %" PRIu64
                                   ", past what it may read",
                                   name, action_at, magnitude, cursor);
                cursor += magnitude;
            }
            if (kind == SOURCE_COPY) {
                if (cursor > source_size || length > source_size - cursor)
                    return printed("malformed BPS patch: SourceCopy at byte %zu reads past the end of the %" PRIu64
                                   "-byte source",
                                   action_at, source_size);
                if (source && target)
                    memcpy(target + out, source + cursor, (size_t)length);
            } else {
                // Byte by byte from what is already written: the read stays
                // behind the write, and an overlap repeats a pattern.
                if (cursor >= out)
                    return printed("malformed BPS patch: TargetCopy at byte %zu reads target byte %" PRIu64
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
        return printed("malformed BPS patch: the actions end after %" PRIu64 " of the %" PRIu64 " target bytes", out,
                       target_size);
    return "";
}

// ---- apply and describe -----------------------------------------------------

static std::string crc_pair(uint32_t expected, uint32_t found)
{
    return printed("CRC32 expected %08" PRIx32 ", found %08" PRIx32, expected, found);
}

static std::string damaged(const BpsHeader &header)
{
    return printed("damaged BPS patch: its CRC32 is %08" PRIx32 ", it records %08" PRIx32, header.patch_crc_found,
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

static PatchOutcome bps_apply(const std::vector<uint8_t> &patch, const std::vector<uint8_t> &source,
                       std::vector<uint8_t> &target, bool ignore_checksums, size_t target_limit)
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
        return refuse(PATCH_TOO_LARGE, printed("BPS patch: a target of %" PRIu64 " bytes is more than the %zu allowed",
                                               header.target_size, target_limit));
    problem = walk_actions(patch, header, nullptr, header.source_size, nullptr, nullptr);
    if (!problem.empty())
        return refuse(PATCH_MALFORMED, problem);
    // Two mistakes easily made with this game's images, named as such: the
    // patch applied a second time, and a dump without its header.
    uint32_t source_crc = crc_of(source.data(), source.size());
    if (source.size() == header.target_size && source_crc == header.target_crc && header.source_crc != header.target_crc &&
        !check(PATCH_APPLIED, printed("the source already is this patch's result (CRC32 %08" PRIx32 "): it was "
                                      "applied before, and the source is ready as it is",
                                      source_crc)))
        return outcome;
    if (source.size() + sizeof GAME_HEADER == header.source_size &&
        crc32_z(crc_of(GAME_HEADER, sizeof GAME_HEADER), source.data(), source.size()) == header.source_crc &&
        !check(PATCH_NO_HEADER, "wrong source: it is the image this patch expects without its 16-byte iNES header"))
        return outcome;
    // Actions that read past a shorter source cannot be carried out at all.
    if (source.size() < header.source_size &&
        !walk_actions(patch, header, nullptr, source.size(), nullptr, nullptr).empty())
        return refuse(PATCH_SHORT_SOURCE,
                      printed("wrong source: %zu bytes, the patch expects %" PRIu64 " and reads past the end of "
                              "this one (%s)",
                              source.size(), header.source_size, crc_pair(header.source_crc, source_crc).c_str()));
    // A wrong size names the CRC32s too: they tell one image from another.
    if (header.source_size != source.size() &&
        !check(PATCH_WRONG_SOURCE, printed("wrong source: %zu bytes, the patch expects %" PRIu64 " (%s)",
                                           source.size(), header.source_size,
                                           crc_pair(header.source_crc, source_crc).c_str())))
        return outcome;
    if (source_crc != header.source_crc && header.source_size == source.size() &&
        !check(PATCH_WRONG_SOURCE, "wrong source: " + crc_pair(header.source_crc, source_crc)))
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

static void bps_describe(const std::vector<uint8_t> &patch, PatchSummary &summary)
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

// How many bytes a and b agree on from their start, up to limit; a word at
// a time.
static size_t match_length(const uint8_t *a, const uint8_t *b, size_t limit)
{
    size_t i = 0;
    for (; i + 8 <= limit; i += 8) {
        uint64_t x, y;
        memcpy(&x, a + i, 8);
        memcpy(&y, b + i, 8);
        if (x != y) {
            // The first differing byte is the lowest one in memory order.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            return i + (size_t)(__builtin_ctzll(x ^ y) >> 3);
#else
            return i + (size_t)(__builtin_clzll(x ^ y) >> 3);
#endif
        }
    }
    while (i < limit && a[i] == b[i])
        i++;
    return i;
}

// Length of the run from i where a and b agree at the same offsets, up to end.
static size_t equal_run(const uint8_t *a, const uint8_t *b, size_t i, size_t end)
{
    return match_length(a + i, b + i, end - i);
}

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

// ---- IPS --------------------------------------------------------------------

constexpr uint8_t IPS_MAGIC[] = {'P', 'A', 'T', 'C', 'H'};
static_assert(sizeof IPS_MAGIC == 5);
constexpr uint8_t IPS_EOF[] = {'E', 'O', 'F'};
static_assert(sizeof IPS_EOF == 3);
constexpr size_t IPS_RECORD_MAX = 0xFFFF;
constexpr size_t IPS_RECORD_HEADER = 5;   // offset and length
constexpr size_t IPS_RUN_RECORD = 8;      // offset, zero length, count, value

static uint32_t read_be(const uint8_t *p, int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes; i++)
        value = value << 8 | p[i];
    return value;
}

static void put_be(std::vector<uint8_t> &out, size_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; i--)
        out.push_back((uint8_t)(value >> (8 * i)));
}

// Walks every record; target null only counts and checks. PATCH_OK, or the
// code and message of the first fault.
static PatchCode walk_records(const std::vector<uint8_t> &patch, std::vector<uint8_t> *target, size_t target_limit,
                              PatchSummary &summary, std::string &problem)
{
    const uint8_t *p = patch.data();
    const size_t size = patch.size();
    if (size < sizeof IPS_MAGIC || memcmp(p, IPS_MAGIC, sizeof IPS_MAGIC) != 0) {
        problem = "not an IPS patch (no \"PATCH\" at its start)";
        return PATCH_MALFORMED;
    }
    size_t at = sizeof IPS_MAGIC;
    for (;;) {
        const size_t record_at = at;
        if (size - at < sizeof IPS_EOF) {
            problem = printed("malformed IPS patch: cut short at byte %zu, before its \"EOF\"", at);
            return PATCH_MALFORMED;
        }
        if (memcmp(p + at, IPS_EOF, sizeof IPS_EOF) == 0) {
            at += sizeof IPS_EOF;
            break;
        }
        if (size - at < IPS_RECORD_HEADER) {
            problem = printed("malformed IPS patch: the record at byte %zu is cut short in its length", record_at);
            return PATCH_MALFORMED;
        }
        const size_t offset = read_be(p + at, 3);
        size_t count = read_be(p + at + 3, 2);
        at += IPS_RECORD_HEADER;
        const bool run = count == 0;
        if (run) {
            if (size - at < 3) {
                problem = printed("malformed IPS patch: the run-length record at byte %zu is cut short", record_at);
                return PATCH_MALFORMED;
            }
            count = read_be(p + at, 2);
        } else if (size - at < count) {
            problem = printed("malformed IPS patch: the record at byte %zu holds %zu bytes, only %zu follow",
                              record_at, count, size - at);
            return PATCH_MALFORMED;
        }
        // Three offset bytes start every record inside the first 16 MiB; its
        // data may run on past that, as other IPS tools apply it.
        const size_t record_end = offset + count;
        if (record_end > target_limit) {
            problem = printed("IPS patch: the record at byte %zu makes the result %zu bytes, more than the %zu "
                              "allowed",
                              record_at, record_end, target_limit);
            return PATCH_TOO_LARGE;
        }
        if (target && count > 0) {   // a run of 0 bytes is allowed and does nothing
            if (record_end > target->size())
                target->resize(record_end);   // a gap past the old end reads as zeros
            if (run)
                memset(target->data() + offset, p[at + 2], count);
            else
                memcpy(target->data() + offset, p + at, count);
        }
        at += run ? 3 : count;
        summary.records++;
        summary.run_records += run;
        summary.bytes_written += count;
    }
    // After "EOF": nothing, or the size the result is set to.
    if (size - at == 3) {
        summary.truncates = true;
        summary.truncation = read_be(p + at, 3);
        if (summary.truncation > target_limit) {
            problem = printed("IPS patch: its size after \"EOF\", %" PRIu32 ", is more than the %zu allowed",
                              summary.truncation, target_limit);
            return PATCH_TOO_LARGE;
        }
        if (target)
            target->resize(summary.truncation);
    } else if (size != at) {
        problem = printed("malformed IPS patch: %zu bytes after its \"EOF\" at byte %zu, where only a 3-byte size "
                          "may follow",
                          size - at, at - sizeof IPS_EOF);
        return PATCH_MALFORMED;
    }
    return PATCH_OK;
}

static PatchOutcome ips_apply(const std::vector<uint8_t> &patch, const std::vector<uint8_t> &source,
                       std::vector<uint8_t> &target, size_t target_limit)
{
    PatchOutcome outcome;
    if (source.size() > target_limit) {
        outcome.code = PATCH_TOO_LARGE;
        outcome.message = printed("IPS patch: the source's %zu bytes are more than the %zu allowed", source.size(),
                                  target_limit);
        return outcome;
    }
    std::vector<uint8_t> result(source);
    PatchSummary summary;
    outcome.code = walk_records(patch, &result, target_limit, summary, outcome.message);
    if (outcome.code == PATCH_OK) {
        outcome.warnings.push_back("IPS patches carry no checksums: nothing tells whether the source was the "
                                   "right one");
        target.swap(result);
    }
    return outcome;
}

static void ips_describe(const std::vector<uint8_t> &patch, PatchSummary &summary)
{
    summary.format = FORMAT_IPS;
    summary.well_formed = walk_records(patch, nullptr, PATCH_TARGET_LIMIT, summary, summary.problem) == PATCH_OK;
}

// Records for the stretch [start, end) of the target, each as long as a
// record may be, none starting at the offset that reads as "EOF".
static void put_literal(std::vector<uint8_t> &out, const uint8_t *t, size_t start, size_t end)
{
    while (start < end) {
        size_t length = std::min(end - start, IPS_RECORD_MAX);
        size_t from = start;
        if (from == IPS_EOF_OFFSET) {   // start one byte earlier: it holds its own value
            from--;
            length = std::min(length + 1, IPS_RECORD_MAX);
        }
        put_be(out, from, 3);
        put_be(out, length, 2);
        out.insert(out.end(), t + from, t + from + length);
        start = from + length;
    }
}

static void put_run(std::vector<uint8_t> &out, const uint8_t *t, size_t start, size_t end)
{
    while (start < end) {
        if (start == IPS_EOF_OFFSET) {   // two plain bytes from one earlier, the run after them
            put_literal(out, t, start - 1, start + 1);
            start++;
            continue;
        }
        size_t count = std::min(end - start, IPS_RECORD_MAX);
        put_be(out, start, 3);
        put_be(out, 0, 2);
        put_be(out, count, 2);
        out.push_back(t[start]);
        start += count;
    }
}

// A stretch of changed bytes: runs of one value long enough to save bytes as
// run-length records become those, the rest plain records. A run alone
// saves from 4 bytes on, at either edge (one more record) from 9, inside
// plain bytes (two more records) from 14.
static void put_stretch(std::vector<uint8_t> &out, const uint8_t *t, size_t start, size_t end)
{
    size_t plain = start, i = start;
    while (i < end) {
        size_t j = i + 1;
        while (j < end && t[j] == t[i])
            j++;
        bool first = i == plain, last = j == end;
        size_t worth = first && last ? IPS_RUN_RECORD - IPS_RECORD_HEADER
                       : first || last ? IPS_RUN_RECORD
                                       : IPS_RUN_RECORD + IPS_RECORD_HEADER;
        if (j - i > worth) {
            put_literal(out, t, plain, i);
            put_run(out, t, i, j);
            plain = j;
        }
        i = j;
    }
    put_literal(out, t, plain, end);
}

bool ips_create(const std::vector<uint8_t> &source, const std::vector<uint8_t> &target, std::vector<uint8_t> &patch,
                std::string &problem)
{
    const size_t n = target.size();
    // Offsets reach 16 MiB; a shorter result's size has 3 bytes too.
    if (n > IPS_SIZE_LIMIT || (n < source.size() && n >= IPS_SIZE_LIMIT)) {
        problem = printed("IPS reaches only the first 16 MiB, and the result is %zu bytes: use BPS", n);
        return false;
    }
    const uint8_t *s = source.data(), *t = target.data();
    const size_t common = std::min(source.size(), n);
    patch.assign(IPS_MAGIC, IPS_MAGIC + sizeof IPS_MAGIC);
    // Stretches of changed bytes (every byte past the source's end counts
    // as changed), merged across gaps shorter than a record header.
    size_t i = equal_run(s, t, 0, common);
    while (i < n) {
        size_t start = i, end = i;
        for (;;) {
            while (end < n && (end >= common || s[end] != t[end]))
                end++;
            size_t gap = end < common ? equal_run(s, t, end, common) : 0;
            if (end + gap == n || gap >= IPS_RECORD_HEADER) {
                i = end + gap;
                break;
            }
            end += gap;
        }
        put_stretch(patch, t, start, end);
    }
    patch.insert(patch.end(), IPS_EOF, IPS_EOF + sizeof IPS_EOF);
    if (n < source.size())
        put_be(patch, n, 3);
    return true;
}

// ---- either format ----------------------------------------------------------

PatchFormat patch_format(const std::vector<uint8_t> &patch)
{
    if (patch.size() >= sizeof BPS_MAGIC && memcmp(patch.data(), BPS_MAGIC, sizeof BPS_MAGIC) == 0)
        return FORMAT_BPS;
    if (patch.size() >= sizeof IPS_MAGIC && memcmp(patch.data(), IPS_MAGIC, sizeof IPS_MAGIC) == 0)
        return FORMAT_IPS;
    return FORMAT_UNKNOWN;
}

static std::string unknown_format(const std::vector<uint8_t> &patch)
{
    return patch.empty() ? "an empty file, not a patch" : "not a patch: it starts neither with \"BPS1\" nor \"PATCH\"";
}

PatchOutcome apply_patch(const std::vector<uint8_t> &patch, const std::vector<uint8_t> &source,
                         std::vector<uint8_t> &target, bool ignore_checksums, size_t target_limit)
{
    switch (patch_format(patch)) {
    case FORMAT_BPS: return bps_apply(patch, source, target, ignore_checksums, target_limit);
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
