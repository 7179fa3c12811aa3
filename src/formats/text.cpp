/*
 * Formats printf-style arguments into a 512-byte stack buffer and returns the text; formatted
 * wraps formatted_list for variadic callers.
 */
#include "formats/text.h"

#include <cstdarg>
#include <cstdio>

std::string formatted_list(const char *format, va_list args)
{
    char text[512];
    vsnprintf(text, sizeof text, format, args);
    return text;
}

std::string formatted(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = formatted_list(format, args);
    va_end(args);
    return text;
}
