// PNG in quorvik-tool: the codec of formats/png.h is the module
// quorvik-png.so (modules.h), the one part of the program that links libpng,
// loaded at the first picture written or read, so that a command without
// pictures starts without libpng and the libraries it brings. The tests, the
// benchmark, the fuzzers and the Windows build link the codec in. Between
// the two sides pass only C types: each carries its own C++ runtime.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/png.h"

// The layout number of PngFunctions and of the structures it passes
// (PngLayout, PngPictureHead): a new number whenever one of them changes.
constexpr int PNG_MODULE_LAYOUT = 1;

struct PngFunctions {
    int layout;   // PNG_MODULE_LAYOUT of the module's build (modules.h)
    int (*encode)(const uint8_t *pixels, int width, int height, const PngLayout *layout, PngSink sink,
                  void *context, char *problem, size_t size);
    // encode_png to sink: 1, or 0 with the message in problem.
    int (*decode)(const uint8_t *file, size_t size, uint32_t width, uint32_t height, PngPictureHead *head,
                  uint8_t *data, char *problem, size_t problem_size);
    // decode_png's PngDecode, the picture's head in head and its rows in data
    // (width x height x PNG_SAMPLE_BYTES_MAX bytes), any message in problem.
};

extern "C" const PngFunctions *quorvik_png_functions();
// The module's one entry point.
