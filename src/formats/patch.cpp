// What the two patch codecs share.
#include "formats/patch.h"

#include <cstring>

// How many bytes a and b agree on from their start, up to limit; a word at
// a time.
size_t match_length(const uint8_t *a, const uint8_t *b, size_t limit)
{
    size_t i = 0;
    for (; i + 8 <= limit; i += 8) {
        uint64_t x, y;
        memcpy(&x, a + i, 8);
        memcpy(&y, b + i, 8);
        if (x != y) {
            // The first differing byte is the lowest one in memory order.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            return i + (size_t)(__builtin_ctzll(x ^ y) >> 3);
#else
            return i + (size_t)(__builtin_clzll(x ^ y) >> 3);
#endif
        }
    }
    while (i < limit && a[i] == b[i])
        i++;
    return i;
}

// Length of the run from i where a and b agree at the same offsets, up to end.
size_t equal_run(const uint8_t *a, const uint8_t *b, size_t i, size_t end)
{
    return match_length(a + i, b + i, end - i);
}
