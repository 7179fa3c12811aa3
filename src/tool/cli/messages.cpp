#include "tool/cli/messages.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "io/files.h"

static void say(const char *prefix, const char *format, va_list args)
{
    fprintf(stderr, "%s: %s", TOOL_NAME, prefix);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
}

void tool_error(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    say("", format, args);
    va_end(args);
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

bool parse_option_number(const char *command, const std::string &text, int low, int high, const char *what,
                         int &value)
{
    char *end = nullptr;
    errno = 0;
    long parsed = text.empty() ? 0 : strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || errno || parsed < low || parsed > high) {
        argument_error("%s: %s must be a number from %d to %d, not '%s'", command, what, low, high, text.c_str());
        return false;
    }
    value = (int)parsed;
    return true;
}
