// quorvik-tool: the editor's command-line companion, built from the editor's
// own rom and gfx code. One file per command; this header is what they share.
//
// Conventions, as cmp and diff have them:
//   exit status 0  success (the images are the same, the image is editable)
//   exit status 1  a plain "no" (the images differ, the image is not editable)
//   exit status 2  trouble: bad arguments, unreadable input, unwritable output
// Errors go to standard error as "quorvik-tool: <message>"; results go to
// standard output, as one JSON document where --json is given (json_output.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "io/files.h"   // is_standard_output, same_file, own_path
#include "printf_like.h"

enum ToolStatus { STATUS_OK = 0, STATUS_NO = 1, STATUS_ERROR = 2 };

constexpr const char *TOOL_NAME = "quorvik-tool";

void tool_error(const char *format, ...) PRINTF_LIKE(1, 2);
// "quorvik-tool: <message>" and a line end on standard error.
void tool_warning(const char *format, ...) PRINTF_LIKE(1, 2);
// "quorvik-tool: warning: <message>" and a line end on standard error.
void argument_error(const char *format, ...) PRINTF_LIKE(1, 2);
// A command's arguments make no sense (found after parsing): tool_error, and
// the command's usage line follows when it returns. Return STATUS_ERROR.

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

bool parse_option_number(const char *command, const std::string &text, int low, int high, const char *what,
                         int &value);
// A whole decimal number within low..high, else one argument_error line
// "<command>: <what> must be a number from <low> to <high>, not '<text>'".

std::string printed(const char *format, ...) PRINTF_LIKE(1, 2);
// The text printf would write, up to 511 bytes.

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

std::string shell_word(const std::string &text);
// text as one word of the shell: quoted unless plainly safe.

std::string command_name(const std::string &name, const std::string &program);
// How a shell runs program: name when the first name on PATH is that very
// file, else program's path as one shell word.
