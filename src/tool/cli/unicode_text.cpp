#include "tool/cli/unicode_text.h"

// Length of the well-formed UTF-8 sequence at text[i] (shortest form, no
// surrogates, at most U+10FFFF), or 0 when the byte starts none.
static size_t utf8_length(const std::string &text, size_t i)
{
    auto at = [&](size_t k) { return i + k < text.size() ? (unsigned char)text[i + k] : 0u; };
    unsigned lead = at(0);
    auto follows = [&](size_t k, unsigned low, unsigned high) { return at(k) >= low && at(k) <= high; };
    if (lead >= 0xC2 && lead <= 0xDF)
        return follows(1, 0x80, 0xBF) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        unsigned low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
        return follows(1, low, high) && follows(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        unsigned low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
        return follows(1, low, high) && follows(2, 0x80, 0xBF) && follows(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

bool is_utf8(const std::string &text)
{
    for (size_t i = 0; i < text.size(); i++) {
        if ((unsigned char)text[i] < 0x80)
            continue;
        size_t length = utf8_length(text, i);
        if (!length)
            return false;
        i += length - 1;
    }
    return true;
}

std::string unicode_text(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = (unsigned char)text[i];
        size_t length = c >= 0x80 ? utf8_length(text, i) : 1;
        if (length) {
            out.append(text, i, length);
            i += length - 1;
        } else {
            // A byte of text in another encoding: U+00XX, two bytes in UTF-8.
            out += (char)(0xC0 | c >> 6);
            out += (char)(0x80 | (c & 0x3F));
        }
    }
    return out;
}
