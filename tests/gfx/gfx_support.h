// Shared by the graphics tests: every test runs at both colour depths, on
// memory bitmaps, and compares pictures pixel by pixel.
#pragma once

#include <gtest/gtest.h>
#include <allegro.h>

#include <vector>

#include "support/headless.h"

class AtDepth : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        use_depth(GetParam());
        reset_editor();
    }
};

#define INSTANTIATE_AT_BOTH_DEPTHS(suite)                                            \
    INSTANTIATE_TEST_SUITE_P(Depth, suite, ::testing::Values(15, 16),               \
                             [](const ::testing::TestParamInfo<int> &depth) {       \
                                 return "bpp" + std::to_string(depth.param);        \
                             })

inline std::vector<int> pixels_of(BITMAP *bitmap)
{
    std::vector<int> out;
    out.reserve((size_t)(bitmap->w * bitmap->h));
    for (int y = 0; y < bitmap->h; y++)
        for (int x = 0; x < bitmap->w; x++)
            out.push_back(getpixel(bitmap, x, y));
    return out;
}

// Index and value of the first pixel where two pictures differ, for a message.
inline ::testing::AssertionResult same_pixels(BITMAP *actual, BITMAP *expected)
{
    if (actual->w != expected->w || actual->h != expected->h)
        return ::testing::AssertionFailure() << "sizes differ";
    for (int y = 0; y < actual->h; y++)
        for (int x = 0; x < actual->w; x++)
            if (getpixel(actual, x, y) != getpixel(expected, x, y))
                return ::testing::AssertionFailure()
                       << "first difference at (" << x << ", " << y << "): " << getpixel(actual, x, y)
                       << " instead of " << getpixel(expected, x, y);
    return ::testing::AssertionSuccess();
}

// A scratch copy of a bitmap, destroyed with the holder.
struct Scratch {
    BITMAP *bitmap;
    Scratch(int w, int h) : bitmap(create_bitmap(w, h)) {}
    explicit Scratch(BITMAP *source) : bitmap(create_bitmap(source->w, source->h))
    {
        blit(source, bitmap, 0, 0, 0, 0, source->w, source->h);
    }
    ~Scratch() { destroy_bitmap(bitmap); }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
};
