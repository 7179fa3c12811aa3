#include "formats/text.h"

#include <cstdarg>
#include <cstdio>

std::string formatted(const char *format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}
