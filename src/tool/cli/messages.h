// quorvik-tool's messages and the conventions every command keeps, as cmp
// and diff have them:
//   exit status 0  success (the images are the same, the image is editable)
//   exit status 1  a plain "no" (the images differ, the image is not editable)
//   exit status 2  trouble: bad arguments, unreadable input, unwritable output
// Errors go to standard error as "quorvik-tool: <message>", or as
// "quorvik-tool usage: <message>" where the message names the command it
// comes from first ("usage: ..."): "quorvik-tool: usage: ..." would read as a
// usage line. Results go to
// standard output, as one JSON document where --json is given (json_output.h),
// except where the result written is standard output itself.
#pragma once

#include "printf_like.h"

#include <string>

enum ToolStatus { STATUS_OK = 0, STATUS_NO = 1, STATUS_ERROR = 2 };

constexpr const char *TOOL_NAME = "quorvik-tool";

void tool_error(const char *format, ...) PRINTF_LIKE(1, 2);
// "quorvik-tool: <message>" and a line end on standard error; a message that
// begins with the running command's name and a colon follows the program's
// name after a space alone.
void name_running_command(const std::string &name);
// The command the messages come from: "usage", "patch create" (its first
// word, "patch", is taken too). Set once the command line is parsed.
void tool_warning(const char *format, ...) PRINTF_LIKE(1, 2);
// "quorvik-tool: warning: <message>" and a line end on standard error.
void tool_note(const char *format, ...) PRINTF_LIKE(1, 2);
// "quorvik-tool: note: <message>" and a line end on standard error.
void report_written(const std::string &output, const char *format, ...) PRINTF_LIKE(2, 3);
// "<output>: <message>" and a line end, the line that names what a command
// wrote: on standard output, or on standard error where output is standard
// output itself ("-", /dev/stdout), which holds the written bytes alone.
void argument_error(const char *format, ...) PRINTF_LIKE(1, 2);
// A command's arguments make no sense (found after parsing): tool_error, and
// the command's usage line follows when it returns (run_command_line,
// command_line.h, prints it). Return STATUS_ERROR.
bool argument_error_said();
// argument_error was called in this run.

bool parse_option_number(const char *command, const std::string &text, int low, int high, const char *what,
                         int &value);
// A whole decimal number within low..high, else one argument_error line
// "<command>: <what> must be a number from <low> to <high>, not '<text>'".
