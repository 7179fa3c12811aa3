// The IPS codec: one walk over the records that apply and describe share,
// and the encoder. Layout in ips.h.
#include "formats/ips.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "formats/text.h"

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
            problem = formatted("malformed IPS patch: cut short at byte %zu, before its \"EOF\"", at);
            return PATCH_MALFORMED;
        }
        if (memcmp(p + at, IPS_EOF, sizeof IPS_EOF) == 0) {
            at += sizeof IPS_EOF;
            break;
        }
        if (size - at < IPS_RECORD_HEADER) {
            problem = formatted("malformed IPS patch: the record at byte %zu is cut short in its length", record_at);
            return PATCH_MALFORMED;
        }
        const size_t offset = read_be(p + at, 3);
        size_t count = read_be(p + at + 3, 2);
        at += IPS_RECORD_HEADER;
        const bool run = count == 0;
        if (run) {
            if (size - at < 3) {
                problem = formatted("malformed IPS patch: the run-length record at byte %zu is cut short", record_at);
                return PATCH_MALFORMED;
            }
            count = read_be(p + at, 2);
        } else if (size - at < count) {
            problem = formatted("malformed IPS patch: the record at byte %zu holds %zu bytes, only %zu follow",
                              record_at, count, size - at);
            return PATCH_MALFORMED;
        }
        // Three offset bytes start every record inside the first 16 MiB; its
        // data may run on past that, as other IPS tools apply it.
        const size_t record_end = offset + count;
        if (record_end > target_limit) {
            problem = formatted("IPS patch: the record at byte %zu makes the result %zu bytes, more than the %zu "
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
            problem = formatted("IPS patch: its size after \"EOF\", %" PRIu32 ", is more than the %zu allowed",
                              summary.truncation, target_limit);
            return PATCH_TOO_LARGE;
        }
        if (target)
            target->resize(summary.truncation);
    } else if (size != at) {
        problem = formatted("malformed IPS patch: %zu bytes after its \"EOF\" at byte %zu, where only a 3-byte size "
                          "may follow",
                          size - at, at - sizeof IPS_EOF);
        return PATCH_MALFORMED;
    }
    return PATCH_OK;
}

PatchOutcome ips_apply(const std::vector<uint8_t> &patch, const std::vector<uint8_t> &source,
                       std::vector<uint8_t> &target, size_t target_limit)
{
    PatchOutcome outcome;
    if (source.size() > target_limit) {
        outcome.code = PATCH_TOO_LARGE;
        outcome.message = formatted("IPS patch: the source's %zu bytes are more than the %zu allowed", source.size(),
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

void ips_describe(const std::vector<uint8_t> &patch, PatchSummary &summary)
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
        problem = formatted("IPS reaches only the first 16 MiB, and the result is %zu bytes: use BPS", n);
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

bool is_ips(const std::vector<uint8_t> &patch)
{
    return patch.size() >= sizeof IPS_MAGIC && memcmp(patch.data(), IPS_MAGIC, sizeof IPS_MAGIC) == 0;
}
