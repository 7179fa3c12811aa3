// quorvik-tool's library: what the commands share beside their messages
// (cli/messages.h, which reports through): reading inputs, writing outputs
// whole, names of files and of programs, text as UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "io/files.h"   // is_standard_output, same_file, own_path
#include "io/host.h"    // sh_word
#include "tool/cli/messages.h"

constexpr size_t INPUT_LIMIT = size_t(256) << 20;

bool read_input_file(const std::string &path, std::vector<uint8_t> &bytes, size_t limit = INPUT_LIMIT);
// read_input (io/files.h): "-" is standard input (once per run), a FIFO,
// pipe or device is read to its end. A refusal is reported with tool_error
// and gives false.

bool write_output_file(const std::string &path, const void *data, size_t size, bool replace);
// write_output (io/files.h): standard output, devices and FIFOs written
// into, anything else written whole and renamed into place, an existing
// file replaced only when replace is set. A refusal is reported with
// tool_error, naming the failing call and its reason; path is as it was.

bool is_utf8(const std::string &text);
// Every byte belongs to a well-formed UTF-8 sequence.

bool existing_folder(const std::string &folder);
// folder is a folder; otherwise reported with tool_error, naming what the
// command needs, and false.

bool output_is_input(const std::string &output, const std::vector<std::string> &inputs);
// output names one of the inputs (reported): a result written there would
// take the place of a file still needed, whatever --force says.

bool none_exist(const std::vector<std::string> &paths);
// Not one of the paths exists; otherwise the first that does is reported
// ("--force replaces it"). A command writing many files checks them all
// before it writes the first, so that no run stops half way.

std::string unicode_text(const std::string &text);
// text with each byte that starts no well-formed UTF-8 sequence read as the
// character U+00XX of its value (as Latin-1 reads it): valid UTF-8 that
// keeps every byte of a name or text in another encoding. How the --json
// documents and patch info show names and metadata.

std::string command_name(const std::string &name, const std::string &program,
                         std::string (*word)(const std::string &) = sh_word);
// How a shell runs program: name when the first name on PATH is that very
// file, else program's path as one word of that shell (word quotes it).
