// PNG pictures in memory, through libpng: no files, no messages printed.
//
// Written: 8-bit RGB (three bytes a pixel) or, with a palette, indexed (one
// palette index a byte in, stored in the fewest bits, 1, 2, 4 or 8, that
// hold the palette's entries); rows top down, unfiltered, each pixel
// repeated scale x scale times. The bytes go to a sink as libpng makes them.
//
// Read: any colour type, bit depth and interlacing, from a buffer; the
// picture must have the size the caller names, which is judged from the
// header before any row is taken. Rows come out as palette indices one a
// byte, or grey, grey and alpha, RGB or RGBA samples of 8 or 16 bits (16 as
// two bytes, high first); a tRNS chunk becomes alpha. Reading ends with the
// last row and the chunk that holds its data: whatever follows (more image
// data, other chunks) is not read, so that the cost follows the picture's
// size, not the file's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using PngSink = void (*)(void *context, const uint8_t *data, size_t size);

struct PngLayout {
    int zlib_level = 6;
    int scale = 1;                             // each pixel repeated scale x scale times
    const uint8_t (*palette)[3] = nullptr;     // red, green, blue: indexed when given
    int palette_size = 0;                      // 1..256 entries
};

bool encode_png(const uint8_t *pixels, int width, int height, const PngLayout &layout, PngSink sink, void *context,
                std::string &message);
// The whole file to sink. False with one line in message ("PNG: ...") when
// libpng refuses; sink may have had part of the file.
inline bool encode_png(const uint8_t *pixels, int width, int height, const PngLayout &layout,
                       std::vector<uint8_t> &png, std::string &message);
// The same into png (emptied first).

constexpr int PALETTE_ENTRIES_MAX = 256;

// A picture read, but for its rows: plain data, which may pass between code
// built with different C++ runtimes.
struct PngPictureHead {
    uint32_t width = 0, height = 0;   // as the header says, also of a picture refused for its size
    bool indexed = false;
    int channels = 0;                 // 1 (index or grey), 2, 3 or 4
    int bit_depth = 0;                // 8 or 16; 8 for indices
    int palette_size = 0;             // entries of an indexed picture's palette
    uint8_t palette[PALETTE_ENTRIES_MAX][3] = {};
    size_t stride = 0;                // bytes from one row to the next
    size_t consumed = 0;              // bytes of the input read
};

struct PngPicture : PngPictureHead {
    std::vector<uint8_t> data;        // height rows
};

constexpr size_t PNG_SAMPLE_BYTES_MAX = 8;   // RGBA at 16 bits a channel

enum PngDecode { PICTURE_READ, PICTURE_WRONG_SIZE, PICTURE_UNREADABLE };

PngDecode decode_png(const uint8_t *file, size_t size, uint32_t width, uint32_t height, PngPicture &picture,
                     std::string &message);
// The picture of that size into picture (its buffer kept for the next
// call). PICTURE_WRONG_SIZE when the header gives another size, whatever else is
// wrong with the file; PICTURE_UNREADABLE with libpng's complaint in message.
// Sides up to a million pixels are judged; libpng refuses larger ones.
// picture.data takes width x height x PNG_SAMPLE_BYTES_MAX bytes, what
// 16-bit RGBA needs.

inline const uint8_t *picture_row(const PngPicture &picture, size_t y)
{
    return picture.data.data() + y * picture.stride;
}

// Over the call to a sink, and here so that it goes wherever that call goes.
inline bool encode_png(const uint8_t *pixels, int width, int height, const PngLayout &layout,
                       std::vector<uint8_t> &png, std::string &message)
{
    auto append = [](void *context, const uint8_t *data, size_t size) {
        std::vector<uint8_t> *out = static_cast<std::vector<uint8_t> *>(context);
        out->insert(out->end(), data, data + size);
    };
    png.clear();
    if (encode_png(pixels, width, height, layout, append, &png, message))
        return true;
    png.clear();
    return false;
}
