// Names and texts are bytes: a file name, a patch's metadata from another
// program. How the tool tells UTF-8 and shows the rest without losing a byte.
#pragma once

#include <string>

bool is_utf8(const std::string &text);
// Every byte belongs to a well-formed UTF-8 sequence.

std::string unicode_text(const std::string &text);
// text with each byte that starts no well-formed UTF-8 sequence read as the
// character U+00XX of its value (as Latin-1 reads it): valid UTF-8 that
// keeps every byte of a name or text in another encoding. How the --json
// documents and patch info show names and metadata.
