/*
 * Gives the tool's commands their shared reading, writing and text helpers, and reports each
 * refusal with tool_error so the caller only returns false. Inputs go through read_input_file,
 * which lets standard input be named once per run through a file-scope flag. Outputs go through
 * write_output_file, which adds the --force hint when the target already exists. write_all_outputs
 * runs its folder, overlap and existence checks on every path before it makes or writes any file.
 * The rest formats number lists and CRC32 values, checks and repairs UTF-8, and picks how a
 * program is named to a shell.
 */
#include "tool/tool.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "io/files.h"
#include "io/host.h"

// What a refusal of an existing output adds.
constexpr const char *FORCE_HINT = " (--force replaces it)";

// Set once standard input has been read: it holds one input only.
static bool standard_input_taken;

bool read_input_file(const std::string &path, std::vector<uint8_t> &bytes, size_t limit)
{
    // "-" is standard input, as cmp and diff take it.
    bool standard_input = path == "-";
    if (standard_input && standard_input_taken) {
        tool_error("standard input is given twice; only one input can be '-'");
        return false;
    }
    standard_input_taken = standard_input_taken || standard_input;
    IoOutcome outcome = read_input(path, bytes, limit);
    if (!outcome.ok)
        tool_error("%s", outcome.message.c_str());
    return outcome.ok;
}

bool write_output_file(const std::string &path, const void *data, size_t size, bool replace)
{
    IoOutcome outcome = write_output(path, data, size, replace);
    if (!outcome.ok)
        tool_error("%s%s", outcome.message.c_str(), outcome.exists ? FORCE_HINT : "");
    return outcome.ok;
}

// Joins runs of consecutive numbers, so {1, 2, 3, 5, 7, 8} gives "1-3, 5, 7-8" and an empty list
// gives "none". Runs are only found between neighbours, so the list must be sorted ascending to be
// merged fully.
std::string number_ranges(const std::vector<int> &numbers)
{
    std::string text;
    for (size_t i = 0; i < numbers.size(); i++) {
        size_t last = i;
        while (last + 1 < numbers.size() && numbers[last + 1] == numbers[last] + 1)
            last++;
        text += (text.empty() ? "" : ", ") + std::to_string(numbers[i]) +
                (last > i ? "-" + std::to_string(numbers[last]) : "");
        i = last;
    }
    return text.empty() ? "none" : text;
}

std::string crc32_text(uint32_t crc)
{
    // Eight hex digits plus the terminating NUL; %08 pads with zeros, so 0x1A gives "0000001a".
    char text[9];
    snprintf(text, sizeof text, "%08" PRIx32, crc);
    return text;
}

std::string image_crc32_text(const uint8_t *bytes, size_t size)
{
    // crc32_z(0, Z_NULL, 0) yields zlib's initial CRC value, and crc32_z takes a size_t length, so
    // the whole buffer goes in one call.
    return crc32_text((uint32_t)crc32_z(crc32_z(0, Z_NULL, 0), bytes, size));
}

// Length of the well-formed UTF-8 sequence at text[i] (shortest form, no
// surrogates, at most U+10FFFF), or 0 when the byte starts none.
static size_t utf8_length(const std::string &text, size_t i)
{
    // at(k) returns 0 past the end, and 0 lies outside every continuation range, so a sequence cut
    // short by the end of text gives 0 without reading past it.
    auto at = [&](size_t k) { return i + k < text.size() ? (unsigned char)text[i + k] : 0u; };
    unsigned lead = at(0);
    auto follows = [&](size_t k, unsigned low, unsigned high) { return at(k) >= low && at(k) <= high; };
    // 0xC0 and 0xC1 could only encode ASCII in two bytes (overlong), so two-byte leads start at
    // 0xC2.
    if (lead >= 0xC2 && lead <= 0xDF)
        return follows(1, 0x80, 0xBF) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // After 0xE0 the second byte must be at least 0xA0, which rules out overlong forms. After
        // 0xED it may be at most 0x9F, which rules out surrogates, so ED A0 80 gives 0.
        unsigned low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
        return follows(1, low, high) && follows(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // After 0xF0 the second byte starts at 0x90, which rules out overlong forms. After 0xF4 it
        // ends at 0x8F, which caps the value at U+10FFFF; leads F5 to FF fall through to 0.
        unsigned low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
        return follows(1, low, high) && follows(2, 0x80, 0xBF) && follows(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

bool is_utf8(const std::string &text)
{
    for (size_t i = 0; i < text.size(); i++) {
        if ((unsigned char)text[i] < 0x80)
            continue;
        size_t length = utf8_length(text, i);
        if (!length)
            return false;
        // Skips the continuation bytes; the loop's i++ adds the last one.
        i += length - 1;
    }
    return true;
}

static bool existing_folder(const std::string &folder)
{
    PathKind kind = path_kind(folder);
    if (kind == PATH_FOLDER)
        return true;
    tool_error("%s: %s (the files go into an existing folder)", folder.c_str(),
               kind == PATH_MISSING ? "no such folder" : "not a folder");
    return false;
}

bool output_is_input(const std::string &output, const std::vector<std::string> &inputs)
{
    for (const std::string &input : inputs)
        if (same_file(output, input)) {
            tool_error("%s: is the input %s; write the result elsewhere", output.c_str(), input.c_str());
            return true;
        }
    return false;
}

bool write_all_outputs(const std::string &folder, const std::vector<std::string> &paths,
                       const std::vector<std::string> &inputs, bool replace, const OutputMaker &make)
{
    // Every check comes before make is first called, so a refusal here leaves all outputs
    // untouched.
    if (!existing_folder(folder))
        return false;
    for (const std::string &path : paths)
        if (output_is_input(path, inputs))
            return false;
    if (!replace)
        for (const std::string &path : paths)
            if (path_exists(path)) {
                tool_error("%s: already exists%s", path.c_str(), FORCE_HINT);
                return false;
            }
    // Being static, the buffer keeps the previous file's bytes when make receives it; whatever
    // make leaves in it is written whole.
    static std::vector<uint8_t> bytes;   // kept between the files: many are of one size
    for (size_t i = 0; i < paths.size(); i++)
        if (!make(i, bytes) || !write_output_file(paths[i], bytes.data(), bytes.size(), replace))
            return false;
    return true;
}

std::string unicode_text(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = (unsigned char)text[i];
        // ASCII bytes are taken as length 1 without a check.
        size_t length = c >= 0x80 ? utf8_length(text, i) : 1;
        if (length) {
            out.append(text, i, length);
            i += length - 1;
        } else {
            // A byte of text in another encoding: U+00XX, two bytes in UTF-8.
            out += (char)(0xC0 | c >> 6);
            out += (char)(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string command_name(const std::string &name, const std::string &program,
                         std::string (*word)(const std::string &))
{
    // Only the first program of that file name found in the search folders decides. name is
    // returned only when that program is the same file as program; otherwise, or when none is
    // found, program's path is passed through word.
    std::string file_name = program_file_name(name.c_str());
    for (const std::string &folder : program_search_folders()) {
        std::string found = in_folder(folder, file_name);
        if (is_program(found))
            return same_file(found, program) ? name : word(program);
    }
    return word(program);
}
