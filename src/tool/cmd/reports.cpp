/*
 * Writes diff output and check findings as text. print_diff walks the differing bytes of an
 * ImageDiff, naming each through a LevelIndex, and writes either one line per byte, a summary per
 * group, or a JSON document streamed member by member. All of it goes through an Output buffer:
 * text lines are formatted straight into the buffer between line_start and line_end, other text is
 * copied in by emit, and flush hands the bytes to stdio. Any failed write clears ok, which
 * print_diff turns into one error message and a false result. finding_line formats one check
 * finding, also used by release.
 */
#include "tool/cmd/reports.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tool/cli/json_output.h"
#include "tool/cli/messages.h"
#include "tool/lib/rom_names.h"

// Output is gathered in a buffer and handed to stdio in large pieces: a
// diff of two unrelated images is some 400,000 lines. A line is written
// straight into the buffer once LINE_ROOM bytes are free.
constexpr size_t FLUSH_AT = 1 << 16;
// Room for two byte-name texts plus 256 bytes for the offset, separators and values. The buffer is
// FLUSH_AT + LINE_ROOM, so once line_start leaves fewer than FLUSH_AT bytes pending, at least
// LINE_ROOM remain.
constexpr size_t LINE_ROOM = 2 * BYTE_NAME_LIMIT + 256;

// buffer has a fixed size; used counts the bytes not yet handed to file; ok turns false on any
// failed write and never turns back.
struct Output {
    FILE *file;
    std::vector<char> buffer;
    size_t used;
    bool ok;
};

static void flush(Output &out)
{
    if (out.used && fwrite(out.buffer.data(), 1, out.used, out.file) != out.used)
        out.ok = false;
    // The count is reset even after a failed write, so bytes that failed are dropped rather than
    // retried.
    out.used = 0;
}

// Where the next line goes, with LINE_ROOM bytes free.
static char *line_start(Output &out)
{
    if (out.used >= FLUSH_AT)
        flush(out);
    return out.buffer.data() + out.used;
}

// The caller's end pointer becomes the new fill level, so a line must stay within the LINE_ROOM
// that line_start guaranteed.
static void line_end(Output &out, const char *end) { out.used = (size_t)(end - out.buffer.data()); }

static void emit(Output &out, const std::string &text)
{
    // A text larger than the whole buffer also triggers this flush, so pending bytes reach the
    // file before it is written straight out, keeping the order.
    if (out.used + text.size() > out.buffer.size())
        flush(out);
    if (text.size() > out.buffer.size()) {
        if (fwrite(text.data(), 1, text.size(), out.file) != text.size())
            out.ok = false;
        return;
    }
    memcpy(out.buffer.data() + out.used, text.data(), text.size());
    out.used += text.size();
}

constexpr char HEX_DIGITS[] = "0123456789abcdef";
static_assert(sizeof HEX_DIGITS == 17);

// ": 03 -> 04" and the line's end.
static char *write_values(char *p, uint8_t old_value, uint8_t new_value)
{
    // An 11-byte template whose digit places 2, 3, 8 and 9 are then filled: old 0x03, new 0x04
    // gives ": 03 -> 04\n".
    memcpy(p, ": .. -> ..\n", 11);
    p[2] = HEX_DIGITS[old_value >> 4];
    p[3] = HEX_DIGITS[old_value & 15];
    p[8] = HEX_DIGITS[new_value >> 4];
    p[9] = HEX_DIGITS[new_value & 15];
    return p + 11;
}

// "0x", at least five hex digits (enough for every offset of the image) and
// the two spaces before the place.
static char *write_offset(char *p, size_t offset)
{
    int digits = 5;
    // Digits grow while higher bits remain, up to two per byte of size_t; the bound is tested
    // first, so the shift never reaches the type's width. 0x3fff0 keeps five digits, 0x123456
    // takes six.
    while (digits < (int)(2 * sizeof offset) && offset >> (4 * digits))
        digits++;
    *p++ = '0';
    *p++ = 'x';
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        *p++ = HEX_DIGITS[offset >> shift & 15];
    *p++ = ' ';
    *p++ = ' ';
    return p;
}

static std::string place_text(const ByteName &name)
{
    char text[BYTE_NAME_LIMIT];
    return std::string(text, write_byte_place(name, text));
}

// The levels of a name's bit set, lowest first.
static JsonValue json_levels(uint32_t levels)
{
    JsonValue list = JsonValue::array();
    // Each step clears the lowest set bit, whose index __builtin_ctz gives: 0b1010 yields [1, 3].
    for (uint32_t rest = levels; rest; rest &= rest - 1)
        list.push_back(__builtin_ctz(rest));
    return list;
}

// A string member set in place, in the room it has.
static void set_json_text(JsonValue &member, const char *begin, const char *end)
{
    // A member that is not yet a string becomes one, then assign reuses the string's existing
    // capacity.
    if (!member.is_string())
        member = "";
    member.get_ref<std::string &>().assign(begin, end);
}

// One element of "changes", written over change: its members are set in
// place, so that the 400,000 elements of two unrelated images reuse one
// value's room.
static void set_json_change(JsonValue &change, const LevelIndex &index, size_t offset, const ByteName &name,
                            uint8_t old_value, uint8_t new_value)
{
    char text[BYTE_NAME_LIMIT];
    // Every member is overwritten on each call, and levels is cleared before it is refilled, so
    // nothing of the previous change remains.
    change["offset"] = offset;
    change["old"] = old_value;
    change["new"] = new_value;
    set_json_text(change["place"], text, write_byte_place(name, text));
    JsonValue &levels = change["levels"];
    if (!levels.is_array())
        levels = JsonValue::array();
    levels.clear();
    for (uint32_t rest = name.levels; rest; rest &= rest - 1)
        levels.push_back(__builtin_ctz(rest));
    const char *table = byte_table_name(name);
    set_json_text(change["table"], table, table + strlen(table));
    // text is reused for the item only after set_json_text has copied the place out of it.
    set_json_text(change["item"], text, write_byte_item(index, (long)offset, name, text));
}

static void write_summary(const std::vector<DiffGroup> &groups, long total, bool json, Output &out)
{
    if (json) {
        std::string text = json_open_member("summary", false) + "[";
        for (const DiffGroup &group : groups) {
            JsonValue line = {{"place", place_text(group.name)},
                              {"levels", json_levels(group.name.levels)},
                              {"table", byte_table_name(group.name)},
                              {"count", group.count}};
            // json_open_element is told which group is first, so separators go only between
            // elements.
            text += json_open_element(&group == &groups.front()) + json_line(line);
        }
        emit(out, text + json_close_array(groups.empty()));
        return;
    }
    for (const DiffGroup &group : groups) {
        std::string line = place_text(group.name) + "  " + byte_table_name(group.name);
        // CHR groups also get the note of their levels' windows, since a CHR byte may serve
        // several levels.
        if (group.name.area == AREA_CHR) {
            char note[BYTE_NAME_LIMIT];
            line.append(note, write_window_note(group.name.levels, note));
        }
        emit(out, line + ": " + std::to_string(group.count) + "\n");
    }
    emit(out, "total: " + std::to_string(total) + (total == 1 ? " byte\n" : " bytes\n"));
}

bool print_diff(const ImageDiff &diff, bool summary, bool json)
{
    LevelIndex index;
    index_levels(index);
    const uint8_t *a = diff.old_image.bytes, *b = diff.new_image.bytes;
    Output out{stdout, std::vector<char>(FLUSH_AT + LINE_ROOM), 0, true};
    // The document is written as it goes: the changes of two unrelated
    // images are some 400,000 elements.
    if (json) {
        JsonValue head = {{"old", diff.old_image.name},
                          {"new", diff.new_image.name},
                          {"old_size", diff.old_size},
                          {"new_size", diff.new_size},
                          {"compared", diff.compared}};
        // The member is present only when a header was lent, naming old when both were.
        if (diff.old_image.header_lent || diff.new_image.header_lent)
            head["header_lent_to"] = diff.old_image.header_lent ? "old" : "new";
        std::string text;
        for (auto member = head.begin(); member != head.end(); ++member)
            text += json_open_member(member.key(), member == head.begin()) + json_line(*member);
        if (!summary)
            text += json_open_member("changes", false) + "[";
        emit(out, text);
    }
    // errno is cleared so the final message reports the writes' own error, or EIO when none set
    // errno.
    errno = 0;
    if (summary) {
        write_summary(summarise_diff(diff, index), diff.differing, json, out);
    } else {
        JsonValue change;
        long written = 0;
        // next_difference returns the next differing offset at or after its start; the loop ends
        // once it reaches compared.
        for (size_t at = next_difference(diff, 0); at < diff.compared; at = next_difference(diff, at + 1)) {
            ByteName name = name_image_byte(index, (long)at);
            if (json) {
                set_json_change(change, index, at, name, a[at], b[at]);
                // The first element is marked by written reaching 1, and written == 0 later closes
                // an empty array.
                emit(out, json_open_element(++written == 1) + json_line(change));
                continue;
            }
            // The text line is built in place as offset, place, two spaces, item and values,
            // without any string copies.
            char *p = line_start(out);
            p = write_offset(p, at);
            p = write_byte_place(name, p);
            *p++ = ' ';
            *p++ = ' ';
            p = write_byte_item(index, (long)at, name, p);
            line_end(out, write_values(p, a[at], b[at]));
        }
        if (json)
            emit(out, json_close_array(written == 0));
    }
    if (json)
        emit(out, json_open_member("differing_bytes", false) + json_line(diff.differing) +
                      json_open_member("sizes_differ", false) + json_line(diff.old_size != diff.new_size) +
                      json_close_document());
    flush(out);
    // fflush is checked too, since stdio may fail only when its own buffer is written out.
    if (fflush(stdout) != 0)
        out.ok = false;
    if (!out.ok)
        tool_error("cannot write the output: %s", strerror(errno ? errno : EIO));
    return out.ok;
}

std::string finding_line(const Finding &f)
{
    char offset[32] = "";
    // An offset column is printed only for findings with one: "0x01234  place  item: error name:
    // message", without the item when it is empty.
    if (f.offset >= 0)
        snprintf(offset, sizeof offset, "0x%05lx  ", f.offset);
    std::string line = offset + f.place;
    if (!f.item.empty())
        line += "  " + f.item;
    const CheckRuleInfo &rule = CHECK_RULES[f.rule];
    return line + ": " + (rule.error ? "error " : "warning ") + rule.name + ": " + f.message;
}
