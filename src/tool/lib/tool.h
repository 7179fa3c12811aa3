// quorvik-tool's library: what the commands share: reading inputs, writing
// outputs whole, alone or many of one run, CRC32 as text, names of files and
// of programs. Nothing here prints: a refusal or failure comes back as one
// line in `problem`, naming the file, for the command to show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "io/files.h"   // is_standard_output, same_file, own_path
#include "io/host.h"    // sh_word
#include "printf_like.h"

constexpr size_t INPUT_LIMIT = size_t(256) << 20;

bool read_input_file(const std::string &path, std::vector<uint8_t> &bytes, std::string &problem,
                     size_t limit = INPUT_LIMIT);
// read_input (io/files.h): "-" is standard input (once per run), a FIFO,
// pipe or device is read to its end.

bool write_output_file(const std::string &path, const void *data, size_t size, bool replace, std::string &problem);
// write_output (io/files.h): standard output, devices and FIFOs written
// into, anything else written whole and renamed into place, an existing
// file replaced only when replace is set. problem names the failing call and
// its reason; path is as it was.

std::string printed(const char *format, ...) PRINTF_LIKE(1, 2);
// The text printf would write.

std::string crc32_text(uint32_t crc);
// Eight lower-case hex digits: how every CRC32 the tool shows is written.
std::string image_crc32_text(const uint8_t *bytes, size_t size);
// crc32_text of the bytes' CRC32: info's, and the image_crc32 that export
// writes into a map and import compares with the image it is given.

std::vector<std::string> text_lines(const std::string &text);
// The lines of text (LF or CRLF ends), "\r" and trailing blanks removed.

std::string number_ranges(const std::vector<int> &numbers);
// "0-11, 14, 20-31" of ascending numbers; "none" of none.

bool output_is_input(const std::string &output, const std::vector<std::string> &inputs, std::string &problem);
// output names one of the inputs: a result written there would take the
// place of a file still needed, whatever --force says.

// Makes the bytes of the index-th file of write_all_outputs; false, with
// problem set, when it cannot.
using OutputMaker = std::function<bool(size_t index, std::vector<uint8_t> &bytes, std::string &problem)>;

bool write_all_outputs(const std::string &folder, const std::vector<std::string> &paths,
                       const std::vector<std::string> &inputs, bool replace, const OutputMaker &make,
                       std::string &problem);
// The files of one run (those of --all) into folder, which must exist. All
// refused before the first is made when a path names one of the inputs or,
// without replace, when one exists already, so that no run stops half way for
// either; then each made and written by write_output_file with replace, so
// that a file that appears meanwhile is refused too. False at the first
// refusal or failure.

std::string command_name(const std::string &name, const std::string &program,
                         std::string (*word)(const std::string &) = sh_word);
// How a shell runs program: name when the first name on PATH is that very
// file, else program's path as one word of that shell (word quotes it).
