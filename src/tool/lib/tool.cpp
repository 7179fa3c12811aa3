/*
 * Helpers the commands share, each reporting through a one-line problem string: input reads that
 * allow standard input once per run, output writes that add a --force hint when a file exists,
 * printf into a string, line splitting, number ranges, zlib CRC32 as hex, and the name a shell
 * would run a program by. write_all_outputs checks the folder and every path before it makes any
 * file, then makes and writes them one by one.
 */
#include "tool/lib/tool.h"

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

bool read_input_file(const std::string &path, std::vector<uint8_t> &bytes, std::string &problem, size_t limit)
{
    // "-" is standard input, as cmp and diff take it.
    bool standard_input = path == "-";
    if (standard_input && standard_input_taken) {
        problem = "standard input is given twice; only one input can be '-'";
        return false;
    }
    // Marked before the read, so a second '-' is refused even when the first read failed.
    standard_input_taken = standard_input_taken || standard_input;
    IoOutcome outcome = read_input(path, bytes, limit);
    if (!outcome.ok)
        problem = outcome.message;
    return outcome.ok;
}

bool write_output_file(const std::string &path, const void *data, size_t size, bool replace, std::string &problem)
{
    IoOutcome outcome = write_output(path, data, size, replace);
    if (!outcome.ok)
        problem = outcome.message + (outcome.exists ? FORCE_HINT : "");
    return outcome.ok;
}

std::string printed(const char *format, ...)
{
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    // The first pass only measures, and it consumes args, hence the copy for the second. A
    // negative length, from an encoding error, gives an empty string. The +1 is room for the
    // terminator std::string keeps after its last character: "%d" of 42 measures 2 and writes 3
    // bytes.
    int length = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? (size_t)length : 0, '\0');
    if (length > 0)
        vsnprintf(&text[0], text.size() + 1, format, again);
    va_end(again);
    return text;
}

std::vector<std::string> text_lines(const std::string &text)
{
    std::vector<std::string> lines;
    // A final newline ends the last line without adding an empty one: "a\r\nb \n" gives "a" and
    // "b", "\n\n" gives two empty lines, and empty text none.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::string number_ranges(const std::vector<int> &numbers)
{
    std::string text;
    for (size_t i = 0; i < numbers.size(); i++) {
        size_t last = i;
        // Extends the run while each next number is one more: {0, 1, 2, 5} gives "0-2, 5". Numbers
        // out of order just give pieces in the order given.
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
    char text[9];
    snprintf(text, sizeof text, "%08" PRIx32, crc);
    return text;
}

std::string image_crc32_text(const uint8_t *bytes, size_t size)
{
    // crc32_z(0, Z_NULL, 0) is zlib's starting value, and crc32_z takes a size_t length, so the
    // whole buffer goes in one call.
    return crc32_text((uint32_t)crc32_z(crc32_z(0, Z_NULL, 0), bytes, size));
}

static bool existing_folder(const std::string &folder, std::string &problem)
{
    PathKind kind = path_kind(folder);
    if (kind == PATH_FOLDER)
        return true;
    problem = folder + ": " + (kind == PATH_MISSING ? "no such folder" : "not a folder") +
              " (the files go into an existing folder)";
    return false;
}

bool output_is_input(const std::string &output, const std::vector<std::string> &inputs, std::string &problem)
{
    for (const std::string &input : inputs)
        if (same_file(output, input)) {
            problem = output + ": is the input " + input + "; write the result elsewhere";
            return true;
        }
    return false;
}

bool write_all_outputs(const std::string &folder, const std::vector<std::string> &paths,
                       const std::vector<std::string> &inputs, bool replace, const OutputMaker &make,
                       std::string &problem)
{
    if (!existing_folder(folder, problem))
        return false;
    for (const std::string &path : paths)
        if (output_is_input(path, inputs, problem))
            return false;
    if (!replace)
        for (const std::string &path : paths)
            if (path_exists(path)) {
                problem = path + ": already exists" + FORCE_HINT;
                return false;
            }
    // make receives the vector still holding the previous file's bytes and must set its whole
    // content.
    std::vector<uint8_t> bytes;   // kept between the files: many are of one size
    for (size_t i = 0; i < paths.size(); i++)
        if (!make(i, bytes, problem) || !write_output_file(paths[i], bytes.data(), bytes.size(), replace, problem))
            return false;
    return true;
}


std::string command_name(const std::string &name, const std::string &program,
                         std::string (*word)(const std::string &))
{
    std::string file_name = program_file_name(name.c_str());
    // Only the first folder with a runnable file of that name counts, as a shell would pick it;
    // another program earlier on PATH means program's quoted path.
    for (const std::string &folder : program_search_folders()) {
        std::string found = in_folder(folder, file_name);
        if (is_program(found))
            return same_file(found, program) ? name : word(program);
    }
    return word(program);
}
