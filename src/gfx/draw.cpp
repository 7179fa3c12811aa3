#include <allegro.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "gfx/caches.h"

void print_text(BITMAP *bitmap, int x, int y, int colour, const char *format, ...)
{
    static char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    textout_ex(bitmap, font, text, x, y, colour, 0);
}

// draw_sprite's masked copy between memory bitmaps of 16-bit pixels. Each
// source row is taken into a local array first so that the compiler knows it
// cannot overlap the target and vectorises the select; the library's own
// loop tests one pixel at a time. The cache squares of 8, 16 and 32 pixels
// get loops of fixed length.
template <int SIZE>
static void draw_square(BITMAP *target, BITMAP *source, int x0, int y0)
{
    const uint16_t mask = (uint16_t)bitmap_mask_color(source);
    for (int y = 0; y < SIZE; y++) {
        uint16_t from[SIZE];
        memcpy(from, source->line[y], sizeof from);
        uint16_t *to = (uint16_t *)target->line[y0 + y] + x0;
        for (int x = 0; x < SIZE; x++)
            to[x] = from[x] == mask ? to[x] : from[x];
    }
}

constexpr int WIDEST_CACHED = 640;

void draw_cached(BITMAP *target, BITMAP *source, int x0, int y0)
{
    // The part of the source that falls inside the target's clip rectangle.
    int left = target->cl - x0 > 0 ? target->cl - x0 : 0;
    int top = target->ct - y0 > 0 ? target->ct - y0 : 0;
    int right = target->cr - x0 < source->w ? target->cr - x0 : source->w;
    int bottom = target->cb - y0 < source->h ? target->cb - y0 : source->h;
    if (left >= right || top >= bottom)
        return;
    bool whole = left == 0 && top == 0 && right == source->w && bottom == source->h;
    if (whole && source->w == source->h) {
        switch (source->w) {
        case 8: draw_square<8>(target, source, x0, y0); return;
        case 16: draw_square<16>(target, source, x0, y0); return;
        case 32: draw_square<32>(target, source, x0, y0); return;
        }
    }
    if (source->w > WIDEST_CACHED) {
        draw_sprite(target, source, x0, y0);
        return;
    }
    const uint16_t mask = (uint16_t)bitmap_mask_color(source);
    int width = right - left;
    for (int y = top; y < bottom; y++) {
        uint16_t from[WIDEST_CACHED];
        memcpy(from, (const uint16_t *)source->line[y] + left, (size_t)width * sizeof from[0]);
        uint16_t *to = (uint16_t *)target->line[y0 + y] + x0 + left;
        for (int x = 0; x < width; x++)
            to[x] = from[x] == mask ? to[x] : from[x];
    }
}

void draw_indices(BITMAP *target, int x0, int y0, const uint8_t *pixels, int width, int height, int stride,
                  const int *colours)
{
    // The part inside the target's clip rectangle.
    int left = target->cl - x0 > 0 ? target->cl - x0 : 0;
    int top = target->ct - y0 > 0 ? target->ct - y0 : 0;
    int right = target->cr - x0 < width ? target->cr - x0 : width;
    int bottom = target->cb - y0 < height ? target->cb - y0 : height;
    for (int y = top; y < bottom; y++) {
        uint16_t *to = (uint16_t *)target->line[y0 + y] + x0;
        const uint8_t *from = pixels + y * stride;
        for (int x = left; x < right; x++)
            to[x] = (uint16_t)colours[from[x]];
    }
}
