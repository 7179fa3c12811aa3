// One line of text for a codec's message, as printf would write it.
#pragma once

#include <string>

std::string formatted(const char *format, ...) __attribute__((format(printf, 1, 2)));
// At most 511 bytes.
