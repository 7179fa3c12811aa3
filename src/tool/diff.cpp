/*
 * Compares two images byte by byte over their shorter length and names each differing byte by the
 * editor's layout. The output is one line per byte, a count per group (summary), or either of
 * these as one JSON document. write_image_diff builds the level index once and gathers output in a
 * string, which it writes to the FILE whenever it passes FLUSH_AT. Through differ it reports
 * whether any compared byte or the sizes differ. run_diff reads both files, warns about mismatched
 * or unexpected sizes, and turns the outcome into tool_status.
 */
#include "tool/diff.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstring>
#include <map>
#include <tuple>

#include "tool/rom_names.h"
#include "tool/tool.h"

// Output is gathered in a string and handed to stdio in large pieces: a
// diff of two unrelated images is some 400,000 lines.
constexpr size_t FLUSH_AT = 1 << 16;

// Empties the buffer even when the write fails, so failed text is not written again. An empty
// buffer counts as success without calling fwrite.
static bool flush(std::string &text, FILE *out)
{
    bool ok = text.empty() || fwrite(text.data(), 1, text.size(), out) == text.size();
    text.clear();
    return ok;
}

constexpr char HEX_DIGITS[] = "0123456789abcdef";
static_assert(sizeof HEX_DIGITS == 17);

// High nibble first: 0xa5 appends "a5".
static void append_hex_byte(std::string &text, uint8_t value)
{
    text += HEX_DIGITS[value >> 4];
    text += HEX_DIGITS[value & 15];
}

// "0x" and at least five hex digits, enough for every offset of the image.
static void append_offset(std::string &text, size_t offset)
{
    // Digits are produced least significant first and appended in reverse. The loop runs until the
    // value is used up and at least five digits exist, so 0xa15 gives "0x00a15" and 0 gives
    // "0x00000". Two digits per byte of size_t fit any offset.
    char digits[2 * sizeof offset];
    int n = 0;
    do {
        digits[n++] = HEX_DIGITS[offset & 15];
        offset >>= 4;
    } while (offset || n < 5);
    text += "0x";
    while (n > 0)
        text += digits[--n];
}

// levels is a bit set; append_level_list writes its members between the brackets.
static void append_json_levels(std::string &text, uint32_t levels)
{
    text += '[';
    append_level_list(levels, text);
    text += ']';
}

// Summary groups, in file order: the header, the PRG banks, the CHR pages,
// then whatever lies past the image; within a bank, by table.
struct Group {
    ByteName name;
    long count;
};
using GroupKey = std::tuple<int, int, int>;

// Ranks are header 0, PRG banks 1, CHR 2, past the image 3, so std::map iteration follows file
// order. Only level and other banks are split by table; in every other area, all bytes with one
// number form one group.
static GroupKey group_key(const ByteName &name)
{
    int rank = name.area == AREA_HEADER ? 0 : name.area == AREA_CHR ? 2 : name.area == AREA_PAST_IMAGE ? 3 : 1;
    bool by_table = name.area == AREA_LEVEL_BANK || name.area == AREA_OTHER_BANK;
    return {rank, name.number, by_table ? name.table : 0};
}

// A CHR group is followed by a window note for the levels that the summary ORed into it.
static void append_group_table(const Group &group, std::string &text)
{
    text += byte_table_name(group.name);
    if (group.name.area == AREA_CHR)
        append_window_note(group.name.levels, text);
}

static void append_summary(const std::map<GroupKey, Group> &groups, long total, bool json, std::string &text)
{
    // Each JSON entry after the first is preceded by a comma. With no groups the array closes at
    // once as "[],".
    if (json) {
        text += "  \"summary\": [";
        bool first = true;
        for (const auto &entry : groups) {
            const Group &group = entry.second;
            std::string place;
            append_byte_place(group.name, place);
            text += first ? "\n" : ",\n";
            text += "    {\"place\": " + json_quote(place) + ", \"levels\": ";
            append_json_levels(text, group.name.levels);
            text += ", \"table\": " + json_quote(byte_table_name(group.name)) +
                    ", \"count\": " + std::to_string(group.count) + "}";
            first = false;
        }
        text += first ? "],\n" : "\n  ],\n";
        return;
    }
    // Text form prints one line per group. The total line is left out when no byte differs.
    for (const auto &entry : groups) {
        append_byte_place(entry.second.name, text);
        text += "  ";
        append_group_table(entry.second, text);
        text += ": " + std::to_string(entry.second.count) + "\n";
    }
    if (total)
        text += "total: " + std::to_string(total) + (total == 1 ? " byte\n" : " bytes\n");
}

bool write_image_diff(const DiffInput &old_image, const DiffInput &new_image, bool summary, bool json, FILE *out,
                      bool &differ)
{
    // One index serves every name_image_byte and append_byte_item call of this diff.
    LevelIndex index;
    index_levels(index);
    // Bytes past the shorter image are not compared; only sizes_differ and differ reflect them.
    size_t common = old_image.size < new_image.size ? old_image.size : new_image.size;
    const uint8_t *a = old_image.bytes;
    const uint8_t *b = new_image.bytes;

    std::string text;
    // Leaves room for one FLUSH_AT of text plus the entry that crosses it before the flush check.
    text.reserve(FLUSH_AT + 1024);
    if (json) {
        text += "{\n  \"old\": " + json_quote(old_image.name) + ",\n  \"new\": " + json_quote(new_image.name) +
                ",\n  \"old_size\": " + std::to_string(old_image.size) +
                ",\n  \"new_size\": " + std::to_string(new_image.size) +
                ",\n  \"compared\": " + std::to_string(common) + ",\n";
        // The changes array exists only without summary; a summary writes its own array later.
        if (!summary)
            text += "  \"changes\": [";
    }

    bool ok = true;
    long total = 0;
    std::map<GroupKey, Group> groups;
    std::string place, item;
    for (size_t offset = 0; offset < common; offset++) {
        if (a[offset] == b[offset])
            continue;
        ByteName name = name_image_byte(index, (long)offset);
        total++;
        if (summary) {
            // emplace adds a zero-count group or returns the existing one. The first byte's name
            // stands for the group, while levels gathers the levels of every byte in it by OR.
            auto found = groups.emplace(group_key(name), Group{name, 0}).first;
            found->second.count++;
            found->second.name.levels |= name.levels;
            continue;
        }
        if (json) {
            place.clear();
            item.clear();
            append_byte_place(name, place);
            append_byte_item(index, (long)offset, name, item);
            // total already counts this byte, so total == 1 marks the first entry, which gets no
            // leading comma.
            text += total == 1 ? "\n    {\"offset\": " : ",\n    {\"offset\": ";
            text += std::to_string(offset) + ", \"old\": " + std::to_string(a[offset]) +
                    ", \"new\": " + std::to_string(b[offset]) + ", \"place\": " + json_quote(place) +
                    ", \"levels\": ";
            append_json_levels(text, name.levels);
            text += ", \"table\": " + json_quote(byte_table_name(name)) + ", \"item\": " + json_quote(item) + "}";
        } else {
            append_offset(text, offset);
            text += "  ";
            append_byte_place(name, text);
            text += "  ";
            append_byte_item(index, (long)offset, name, text);
            text += ": ";
            append_hex_byte(text, a[offset]);
            text += " -> ";
            append_hex_byte(text, b[offset]);
            text += '\n';
        }
        // After a failed write ok stays false, but the loop goes on, so total and differ are still
        // computed over every byte.
        if (text.size() >= FLUSH_AT)
            ok = flush(text, out) && ok;
    }

    if (summary)
        append_summary(groups, total, json, text);
    if (json) {
        // With no changes the array closes directly after its bracket as "[],".
        if (!summary)
            text += total ? "\n  ],\n" : "],\n";
        text += "  \"differing_bytes\": " + std::to_string(total) + ",\n  \"sizes_differ\": " +
                (old_image.size != new_image.size ? "true" : "false") + "\n}\n";
    }
    ok = flush(text, out) && ok;
    ok = fflush(out) == 0 && ok;
    // Images of different sizes differ even when their common part is equal.
    differ = total > 0 || old_image.size != new_image.size;
    return ok;
}

static void run_diff(const std::string &old_path, const std::string &new_path, bool summary, bool json)
{
    std::vector<uint8_t> old_bytes, new_bytes;
    if (!read_input_file(old_path, old_bytes) || !read_input_file(new_path, new_bytes)) {
        tool_status = STATUS_ERROR;
        return;
    }
    if (old_bytes.size() != new_bytes.size())
        tool_warning("%s is %zu bytes and %s is %zu bytes: compared the first %zu bytes only", old_path.c_str(),
                     old_bytes.size(), new_path.c_str(), new_bytes.size(),
                     std::min(old_bytes.size(), new_bytes.size()));
    // The names follow the editor's layout; in an image of another size (a
    // dump without its header, a trainer) they would be shifted.
    if (old_bytes.size() != (size_t)ROM_IMAGE_SIZE || new_bytes.size() != (size_t)ROM_IMAGE_SIZE)
        tool_warning("the editor's image is %d bytes; bytes are named by its layout all the same", ROM_IMAGE_SIZE);

    bool differ = false;
    if (!write_image_diff({old_path, old_bytes.data(), old_bytes.size()}, {new_path, new_bytes.data(), new_bytes.size()},
                          summary, json, stdout, differ)) {
        // Reports errno from the failed write; EIO is used when errno holds zero.
        tool_error("cannot write the output: %s", strerror(errno ? errno : EIO));
        tool_status = STATUS_ERROR;
        return;
    }
    // Same images give STATUS_OK and different ones STATUS_NO; read and write failures have
    // returned STATUS_ERROR above.
    tool_status = differ ? STATUS_NO : STATUS_OK;
}

void add_diff_command(CLI::App &app)
{
    CLI::App *command = app.add_subcommand(
        "diff", "Name every byte that differs between two images as the editor sees it: one line per byte, "
                "offset, place, table and indices, old -> new in hex. Status 0 same, 1 different, 2 trouble.");
    // Static storage, because the capture-less callback runs after this function returns.
    static std::string old_path, new_path;
    static bool summary = false, json = false;
    command->add_option("OLD", old_path, "the image before (e.g. a backup)")->required();
    command->add_option("NEW", new_path, "the image after")->required();
    command->add_flag("--summary", summary, "count the differing bytes per level and table instead");
    command->add_flag("--json", json, "one JSON document on standard output");
    command->callback([] { run_diff(old_path, new_path, summary, json); });
}
