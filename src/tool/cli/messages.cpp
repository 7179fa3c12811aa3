/*
 * Writes the tool's lines to standard error and standard output, each beginning with the tool's
 * name or the written output's name. The command name saved by name_running_command is module
 * state; tool_error reads it to choose its separator. argument_error leaves a flag that
 * argument_error_said reports for the rest of the run, and parse_option_number reports its
 * refusals through argument_error.
 */
#include "tool/cli/messages.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "io/files.h"

// Empty until name_running_command is called, and while empty no message counts as naming a
// command.
static std::string running_command;

void name_running_command(const std::string &name)
{
    running_command = name;
}

static void say(const char *prefix, const char *format, va_list args)
{
    fprintf(stderr, "%s: %s", TOOL_NAME, prefix);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
}

// Whether message begins "<name>:", name being the running command's or its
// first word.
static bool names_running_command(const std::string &message)
{
    // For "patch create", both "patch create:" and "patch:" count; for a one-word name the two
    // candidates are the same.
    const std::string first = running_command.substr(0, running_command.find(' '));
    for (const std::string &name : {running_command, first})
        if (!name.empty() && message.compare(0, name.size() + 1, name + ":") == 0)
            return true;
    return false;
}

void tool_error(const char *format, ...)
{
    va_list args, counted;
    va_start(args, format);
    // vsnprintf consumes a va_list, so the length is measured on a copy and args is kept for the
    // real formatting.
    va_copy(counted, args);
    int length = vsnprintf(nullptr, 0, format, counted);
    va_end(counted);
    // A failed or empty format gives an empty message rather than a negative size.
    std::vector<char> message(length > 0 ? (size_t)length + 1 : 1, 0);
    if (length > 0)
        vsnprintf(message.data(), message.size(), format, args);
    va_end(args);
    // Example: while "patch create" runs, the message "patch: no such file" is printed as
    // "quorvik-tool patch: no such file".
    fprintf(stderr, "%s%s%s\n", TOOL_NAME, names_running_command(message.data()) ? " " : ": ", message.data());
}

void tool_warning(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    say("warning: ", format, args);
    va_end(args);
}

void report_written(const std::string &output, const char *format, ...)
{
    // Where output is standard output, its bytes fill stdout, so the line naming it goes to
    // standard error.
    FILE *to = is_standard_output(output) ? stderr : stdout;
    fprintf(to, "%s: ", output.c_str());
    va_list args;
    va_start(args, format);
    vfprintf(to, format, args);
    va_end(args);
    fputc('\n', to);
}

void tool_note(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    say("note: ", format, args);
    va_end(args);
}

// Set by argument_error: the usage line follows once the command returns.
static bool usage_wanted;

void argument_error(const char *format, ...)
{
    char message[1024];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 1023 bytes. Passing the message on as "%s" keeps a percent sign
    // in it from being read again as a format.
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    tool_error("%s", message);
    // Nothing here clears the flag, so argument_error_said stays true for the rest of the run.
    usage_wanted = true;
}

bool argument_error_said() { return usage_wanted; }

bool parse_option_number(const char *command, const std::string &text, int low, int high, const char *what,
                         int &value)
{
    char *end = nullptr;
    errno = 0;
    // An empty text never reaches strtol, so end is read only after strtol has set it.
    long parsed = text.empty() ? 0 : strtol(text.c_str(), &end, 10);
    // Refused: trailing characters ("12x"), overflow (errno), or a value outside low..high, such
    // as "7" for 0..5. The range is checked on the long, so the cast below always fits in an int.
    if (text.empty() || *end || errno || parsed < low || parsed > high) {
        argument_error("%s: %s must be a number from %d to %d, not '%s'", command, what, low, high, text.c_str());
        return false;
    }
    value = (int)parsed;
    return true;
}
