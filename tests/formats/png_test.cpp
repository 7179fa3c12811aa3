// PNG: pictures written and read back in every layout the writer makes,
// hostile files refused with one line, and a picture followed by a flood of
// image data read without reading the flood.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/png.h"

using Bytes = std::vector<uint8_t>;

static void put_be32(Bytes &out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back((uint8_t)(value >> shift));
}

static void put_chunk(Bytes &out, const char *type, const uint8_t *data, size_t size)
{
    put_be32(out, (uint32_t)size);
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    put_be32(out, (uint32_t)crc32_z(0, out.data() + start, out.size() - start));
}

// An 8-bit grey picture of side x side pixels by hand, (x + y) & 0xFF, its
// zlib stream going on after the rows with `extra` zero bytes, in IDAT
// chunks of `chunk` bytes. rows_end: the file's bytes up to the end of the
// rows' compressed data.
static Bytes flooded_png(uint32_t side, size_t extra, size_t chunk, size_t &rows_end)
{
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    put_be32(header, side);
    put_be32(header, side);
    header.insert(header.end(), {8, 0, 0, 0, 0});   // depth 8, grey, deflate, no filter, no interlace
    put_chunk(out, "IHDR", header.data(), header.size());

    Bytes raw;
    for (uint32_t y = 0; y < side; y++) {
        raw.push_back(0);   // filter type none
        for (uint32_t x = 0; x < side; x++)
            raw.push_back((uint8_t)(x + y));
    }
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 9), Z_OK);
    Bytes stream(deflateBound(&z, raw.size() + extra) + 64);
    z.next_out = stream.data();
    z.avail_out = (uInt)stream.size();
    z.next_in = raw.data();
    z.avail_in = (uInt)raw.size();
    EXPECT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
    size_t rows_compressed = stream.size() - z.avail_out;
    Bytes zeros(1 << 20);
    for (size_t left = extra; left > 0;) {
        size_t n = std::min(left, zeros.size());
        z.next_in = zeros.data();
        z.avail_in = (uInt)n;
        EXPECT_EQ(deflate(&z, Z_NO_FLUSH), Z_OK);
        left -= n;
    }
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    stream.resize(stream.size() - z.avail_out);
    deflateEnd(&z);

    size_t chunks_before = rows_compressed / chunk;
    rows_end = out.size() + chunks_before * (chunk + 12) + 8 + rows_compressed % chunk;
    for (size_t at = 0; at < stream.size(); at += chunk)
        put_chunk(out, "IDAT", stream.data() + at, std::min(chunk, stream.size() - at));
    put_chunk(out, "IEND", nullptr, 0);
    return out;
}

TEST(Png, WrittenPicturesReadBackInEveryLayout)
{
    struct Case {
        int width, height, palette_size, scale;
    } cases[] = {
        {7, 5, 0, 1},     // RGB
        {13, 3, 0, 3},    // RGB, scaled
        {9, 4, 2, 1},     // 1-bit indices, a row's last byte part full
        {128, 8, 4, 1},   // 2 bits, as CHR pages are written
        {11, 6, 4, 2},
        {5, 5, 16, 1},    // 4 bits
        {6, 2, 256, 1},   // 8 bits
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " palette " << c.palette_size << " scale "
                                        << c.scale);
        const int channels = c.palette_size ? 1 : 3;
        Bytes pixels((size_t)(c.width * c.height * channels));
        for (size_t i = 0; i < pixels.size(); i++)
            pixels[i] = (uint8_t)((i * 37 + i / 5) % (c.palette_size ? (size_t)c.palette_size : 256));
        std::vector<uint8_t[3]> palette((size_t)std::max(c.palette_size, 1));
        for (size_t i = 0; i < palette.size(); i++)
            palette[i][0] = (uint8_t)i, palette[i][1] = (uint8_t)(255 - i), palette[i][2] = (uint8_t)(i * 7);
        PngLayout layout;
        layout.zlib_level = 9;
        layout.scale = c.scale;
        if (c.palette_size) {
            layout.palette = palette.data();
            layout.palette_size = c.palette_size;
        }
        Bytes png;
        std::string message;
        ASSERT_TRUE(encode_png(pixels.data(), c.width, c.height, layout, png, message)) << message;

        const uint32_t width = (uint32_t)(c.width * c.scale), height = (uint32_t)(c.height * c.scale);
        PngPicture picture;
        ASSERT_EQ(decode_png(png.data(), png.size(), width, height, picture, message), PICTURE_READ) << message;
        EXPECT_EQ(picture.indexed, c.palette_size != 0);
        EXPECT_EQ(picture.channels, channels);
        EXPECT_EQ(picture.bit_depth, 8);
        EXPECT_EQ(picture.palette_size, c.palette_size);
        for (int i = 0; i < c.palette_size; i++)
            EXPECT_EQ(memcmp(picture.palette[i], palette[(size_t)i], 3), 0) << "entry " << i;
        for (uint32_t y = 0; y < height; y++)
            for (uint32_t x = 0; x < width; x++)
                ASSERT_EQ(memcmp(picture_row(picture, y) + x * (size_t)channels,
                                 &pixels[((y / (uint32_t)c.scale) * (uint32_t)c.width + x / (uint32_t)c.scale) *
                                         (size_t)channels],
                                 (size_t)channels),
                          0)
                    << "pixel " << x << ", " << y;
    }
}

TEST(Png, TheSinkGetsTheSameBytes)
{
    const uint8_t pixels[2 * 2 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    Bytes whole, pieces;
    std::string message;
    ASSERT_TRUE(encode_png(pixels, 2, 2, PngLayout{}, whole, message));
    auto sink = [](void *context, const uint8_t *data, size_t size) {
        Bytes *out = static_cast<Bytes *>(context);
        out->insert(out->end(), data, data + size);
    };
    ASSERT_TRUE(encode_png(pixels, 2, 2, PngLayout{}, sink, &pieces, message));
    EXPECT_EQ(whole, pieces);
}

// 16 MiB of zeros after the rows would inflate for a while; the reader
// takes the rows and stops within the chunk that holds their end. That
// chunk is still checked whole, as libpng checks every chunk it reads.
TEST(Png, ImageDataAfterTheLastRowIsNotRead)
{
    const size_t chunk = 1024;
    size_t rows_end;
    const Bytes png = flooded_png(128, size_t(16) << 20, chunk, rows_end);
    ASSERT_GT(png.size(), rows_end + 8 * chunk);
    PngPicture picture;
    std::string message;
    ASSERT_EQ(decode_png(png.data(), png.size(), 128, 128, picture, message), PICTURE_READ) << message;
    for (uint32_t y = 0; y < 128; y++)
        for (uint32_t x = 0; x < 128; x++)
            ASSERT_EQ(picture_row(picture, y)[x], (uint8_t)(x + y)) << x << ", " << y;
    EXPECT_LE(picture.consumed, rows_end + chunk + 12);

    // The chunks: the signature and IHDR, then IDATs of chunk bytes and 12 more each.
    const size_t first_idat = 8 + 25;
    const size_t next_chunk = first_idat + ((rows_end - first_idat) / (chunk + 12) + 1) * (chunk + 12);
    const struct {
        const char *name;
        size_t size, flipped;   // the file cut to size, a byte at flipped changed (0: none)
        PngDecode result;
        const char *message;
    } cases[] = {
        {"cut inside the rows", rows_end - 100, 0, PICTURE_UNREADABLE, "the file ends too early"},
        {"cut inside the last chunk read", rows_end + 2, 0, PICTURE_UNREADABLE, "the file ends too early"},
        {"its CRC32 damaged", png.size(), next_chunk - 1, PICTURE_UNREADABLE, "IDAT: CRC error"},
        {"damaged past it", png.size(), next_chunk + 20, PICTURE_READ, ""},
        {"cut past it", next_chunk + 20, 0, PICTURE_READ, ""},
    };
    for (const auto &c : cases) {
        Bytes file(png.begin(), png.begin() + (long)c.size);
        if (c.flipped)
            file[c.flipped] ^= 0x10;
        message.clear();
        EXPECT_EQ(decode_png(file.data(), file.size(), 128, 128, picture, message), c.result) << c.name;
        EXPECT_EQ(message, c.message) << c.name;
    }
}

TEST(Png, HostileFilesAreRefusedWithOneLine)
{
    size_t rows_end;
    const Bytes good = flooded_png(16, 0, 64, rows_end);
    Bytes bad_crc = good;
    bad_crc[29] ^= 1;   // the IHDR's CRC
    Bytes huge = good;
    huge[16] = 0x01;    // width 0x01000010: past libpng's limit, under a right CRC32
    const uint32_t crc = (uint32_t)crc32_z(0, huge.data() + 12, 17);
    for (int i = 0; i < 4; i++)
        huge[29 + (size_t)i] = (uint8_t)(crc >> (24 - 8 * i));
    struct Case {
        const char *name;
        Bytes file;
        PngDecode result;
        const char *message;
    } cases[] = {
        {"empty", {}, PICTURE_UNREADABLE, "the file ends too early"},
        {"not a PNG", Bytes(100, 'x'), PICTURE_UNREADABLE, "Not a PNG file"},
        {"signature alone", Bytes(good.begin(), good.begin() + 8), PICTURE_UNREADABLE, "the file ends too early"},
        {"IHDR CRC", bad_crc, PICTURE_UNREADABLE, "IHDR: CRC error"},
        {"wrong size", flooded_png(17, 0, 64, rows_end), PICTURE_WRONG_SIZE, ""},
        {"side past the limit", huge, PICTURE_WRONG_SIZE, ""},
    };
    for (const Case &c : cases) {
        PngPicture picture;
        std::string message;
        EXPECT_EQ(decode_png(c.file.data(), c.file.size(), 16, 16, picture, message), c.result) << c.name;
        EXPECT_EQ(message, c.message) << c.name;
    }
}
