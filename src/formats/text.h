// One line of text for a codec's message, as printf would write it.
#pragma once

#include <cstdarg>
#include <string>

#include "printf_like.h"

std::string formatted(const char *format, ...) PRINTF_LIKE(1, 2);
// At most 511 bytes.
std::string formatted_list(const char *format, va_list args) PRINTF_LIKE(1, 0);
// The same from a va_list, for functions of their own that take a format.
