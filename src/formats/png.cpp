// PNG through libpng, both ways. libpng reports errors by longjmp: each
// setjmp sits in a function of its own whose locals own no memory, and what
// the callbacks change lives in the caller's frame, not across the jump.
#include "formats/png.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "formats/text.h"

static_assert(PALETTE_ENTRIES_MAX == PNG_MAX_PALETTE_LENGTH);

// What libpng's callbacks write to, for either direction.
struct PngState {
    char message[200];   // libpng's complaint
    PngSink sink;        // writing
    void *context;
    const uint8_t *file; // reading
    size_t size, at;
    uint32_t height;
    int passes;          // 7 when interlaced, else 1
    bool reading_rows, rows_done;
};

static void on_error(png_structp png, png_const_charp message)
{
    PngState *state = static_cast<PngState *>(png_get_error_ptr(png));
    snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}

static void on_warning(png_structp, png_const_charp) {}

// ---- Writing ----------------------------------------------------------------

static void to_sink(png_structp png, png_bytep data, size_t size)
{
    PngState *state = static_cast<PngState *>(png_get_io_ptr(png));
    state->sink(state->context, data, size);
}

static void flush_nothing(png_structp) {}

// Row by row, each pixel of pixel_size bytes (an indexed picture holds one
// palette index a byte, RGB three bytes) repeated scale x scale times
// through wide (a row's room): a scaled picture is never held whole in
// memory.
static void write_rows(png_structp png, const uint8_t *pixels, int width, int height, size_t pixel_size, int scale,
                       uint8_t *wide)
{
    size_t stride = (size_t)width * pixel_size;
    for (int y = 0; y < height; y++) {
        const uint8_t *row = pixels + (size_t)y * stride;
        if (scale > 1) {
            uint8_t *to = wide;
            for (int x = 0; x < width; x++)
                for (int k = 0; k < scale; k++, to += pixel_size)
                    memcpy(to, row + (size_t)x * pixel_size, pixel_size);
            row = wide;
        }
        for (int k = 0; k < scale; k++)
            png_write_row(png, row);
    }
}

static bool write_png(PngState *state, const uint8_t *pixels, int width, int height, const PngLayout &layout,
                      const png_color *colours, uint8_t *wide)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, state, on_error, on_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        snprintf(state->message, sizeof state->message, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, state, to_sink, flush_nothing);
    // Indices take the fewest bits that hold the palette; libpng packs them.
    const bool indexed = layout.palette != nullptr;
    const int n = layout.palette_size;
    int depth = !indexed ? 8 : n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
    png_set_IHDR(png, info, (png_uint_32)(width * layout.scale), (png_uint_32)(height * layout.scale), depth,
                 indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (indexed)
        png_set_PLTE(png, info, colours, n);
    png_set_compression_level(png, layout.zlib_level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    if (depth < 8)
        png_set_packing(png);
    write_rows(png, pixels, width, height, indexed ? 1 : 3, layout.scale, wide);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool encode_png(const uint8_t *pixels, int width, int height, const PngLayout &layout, PngSink sink, void *context,
                std::string &message)
{
    std::vector<uint8_t> wide(layout.scale > 1 ? (size_t)width * (layout.palette ? 1 : 3) * (size_t)layout.scale
                                               : 0);
    png_color colours[PNG_MAX_PALETTE_LENGTH];
    for (int i = 0; i < layout.palette_size && i < PNG_MAX_PALETTE_LENGTH; i++)
        colours[i] = png_color{layout.palette[i][0], layout.palette[i][1], layout.palette[i][2]};
    PngState state{};
    state.sink = sink;
    state.context = context;
    if (write_png(&state, pixels, width, height, layout, colours, wide.data()))
        return true;
    message = formatted("PNG: %s", state.message);
    return false;
}

// ---- Reading ----------------------------------------------------------------

// libpng's own ceiling on a side; the size itself is judged after the header
// is read, before any row is taken, so that a wrong size is named as such.
constexpr png_uint_32 SIDE_LIMIT = 1000000;
constexpr png_alloc_size_t CHUNK_LIMIT = 1 << 20;   // any one ancillary chunk
constexpr png_uint_32 CHUNK_COUNT_LIMIT = 256;      // ancillary chunks kept

// Once the last row is decoded (the last pass's, when interlaced), libpng
// goes on to inflate all the image data that follows before it returns:
// reading stops here instead, and what follows the rows is ignored.
static bool rows_complete(png_structp png, const PngState &state)
{
    if (!state.reading_rows)
        return false;
    return state.passes > 1 ? png_get_current_pass_number(png) >= state.passes
                            : png_get_current_row_number(png) >= state.height;
}

static void read_input(png_structp png, png_bytep to, size_t count)
{
    PngState *state = static_cast<PngState *>(png_get_io_ptr(png));
    if (rows_complete(png, *state)) {
        state->rows_done = true;
        png_longjmp(png, 1);
    }
    if (count > state->size - state->at)
        png_error(png, "the file ends too early");
    memcpy(to, state->file + state->at, count);
    state->at += count;
}

// Packed indices of bit depth 1, 2 or 4 (leftmost pixel in the high bits)
// spread one to a byte over each row, in place from the right. Depth 2 goes
// four pixels at a time through a table.
static void unpack_indices(PngPicture &picture, int depth)
{
    static uint8_t spread[256][4];
    if (!spread[255][0])
        for (int b = 0; b < 256; b++)
            for (int k = 0; k < 4; k++)
                spread[b][k] = (uint8_t)(b >> (6 - 2 * k) & 3);
    if (depth == 8)
        return;
    const int per_byte = 8 / depth;
    const int bytes = (int)((picture.width + (uint32_t)per_byte - 1) / (uint32_t)per_byte);
    for (uint32_t y = 0; y < picture.height; y++) {
        uint8_t *row = picture.data.data() + y * picture.stride;
        for (int i = bytes - 1; i >= 0; i--) {
            int b = row[i];
            // The last byte of a row may hold fewer pixels than it has room for.
            int count = std::min(per_byte, (int)picture.width - per_byte * i);
            if (depth == 2 && count == 4)
                memcpy(row + 4 * i, spread[b], 4);
            else
                for (int k = count - 1; k >= 0; k--)
                    row[per_byte * i + k] = (uint8_t)(b >> (8 - depth * (k + 1)) & ((1 << depth) - 1));
        }
    }
}

// The picture's header, transforms and rows, an indexed picture's packed;
// between setjmp and libpng's longjmp only plain C runs, and picture.data
// is sized before the rows.
static PngDecode read_png(PngState *state, uint32_t width, uint32_t height, PngPicture &picture,
                          png_bytep *rows)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, state, on_error, on_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        snprintf(state->message, sizeof state->message, "out of memory");
        return PICTURE_UNREADABLE;
    }
    if (setjmp(png_jmpbuf(png))) {
        // A picture of the wrong size is named for its size, whatever else
        // is wrong with it (a header alone, a side past libpng's limit).
        picture.width = png_get_image_width(png, info);
        picture.height = png_get_image_height(png, info);
        png_destroy_read_struct(&png, &info, nullptr);
        if (state->rows_done)
            return PICTURE_READ;
        return picture.width && (picture.width != width || picture.height != height) ? PICTURE_WRONG_SIZE
                                                                                     : PICTURE_UNREADABLE;
    }
    png_set_read_fn(png, state, read_input);
    png_set_user_limits(png, SIDE_LIMIT, SIDE_LIMIT);
    png_set_chunk_malloc_max(png, CHUNK_LIMIT);
    png_set_chunk_cache_max(png, CHUNK_COUNT_LIMIT);
    png_set_check_for_invalid_index(png, 0);   // indices past the palette are the caller's to name
    png_read_info(png, info);
    picture.width = png_get_image_width(png, info);
    picture.height = png_get_image_height(png, info);
    if (picture.width != width || picture.height != height) {
        png_destroy_read_struct(&png, &info, nullptr);
        return PICTURE_WRONG_SIZE;
    }
    int type = png_get_color_type(png, info);
    picture.indexed = type == PNG_COLOR_TYPE_PALETTE;
    picture.palette_size = 0;
    if (picture.indexed) {
        png_colorp colours;
        int count = 0;
        if (png_get_PLTE(png, info, &colours, &count))
            for (int i = 0; i < count && i < PNG_MAX_PALETTE_LENGTH; i++, picture.palette_size++) {
                picture.palette[i][0] = colours[i].red;
                picture.palette[i][1] = colours[i].green;
                picture.palette[i][2] = colours[i].blue;
            }
        // 1, 2 and 4-bit indices stay packed: unpack_indices is faster.
    } else {
        if (!(type & PNG_COLOR_MASK_COLOR) && png_get_bit_depth(png, info) < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        if (png_get_valid(png, info, PNG_INFO_tRNS))
            png_set_tRNS_to_alpha(png);
    }
    state->passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    picture.channels = png_get_channels(png, info);
    picture.bit_depth = png_get_bit_depth(png, info);
    // Rows packed close, each with room for its pixels unpacked.
    picture.stride = png_get_rowbytes(png, info);
    if (picture.stride > (size_t)width * PNG_SAMPLE_BYTES_MAX)
        png_error(png, "unexpected row length");
    if (picture.stride < width)
        picture.stride = width;
    for (uint32_t y = 0; y < height; y++)
        rows[y] = picture.data.data() + y * picture.stride;
    state->height = height;
    state->reading_rows = true;
    png_read_image(png, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return PICTURE_READ;
}

static uint32_t read_be32(const uint8_t *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// libpng checks a chunk's CRC32 once it has read the chunk to its end; the
// chunk reading stopped in, after the rows, is checked here, whole, so that
// the bytes the rows came from are checked as before. Empty when it is
// whole and sound (or reading stopped between chunks), else the complaint.
static std::string last_chunk_problem(const uint8_t *file, size_t size, size_t stopped)
{
    constexpr size_t SIGNATURE = 8, FRAME = 12;   // length, type, CRC32
    size_t at = SIGNATURE;
    while (at < stopped) {
        if (size - at < FRAME)
            return "the file ends too early";
        size_t length = read_be32(file + at);
        if (length > size - at - FRAME)
            return "the file ends too early";
        size_t end = at + FRAME + length;
        if (stopped < end &&
            crc32_z(0, file + at + 4, 4 + length) != read_be32(file + at + FRAME - 4 + length))
            return formatted("%.4s: CRC error", (const char *)file + at + 4);
        at = end;
    }
    return "";
}

PngDecode decode_png(const uint8_t *file, size_t size, uint32_t width, uint32_t height, PngPicture &picture,
                     std::string &message)
{
    PngState state{};
    state.file = file;
    state.size = size;
    picture.width = picture.height = 0;
    picture.data.resize((size_t)width * height * PNG_SAMPLE_BYTES_MAX);
    std::vector<png_bytep> rows(height);
    PngDecode result = read_png(&state, width, height, picture, rows.data());
    picture.consumed = state.at;
    if (result == PICTURE_UNREADABLE)
        message = state.message;
    if (result == PICTURE_READ && state.rows_done) {
        message = last_chunk_problem(file, size, state.at);
        if (!message.empty())
            return PICTURE_UNREADABLE;
    }
    if (result == PICTURE_READ && picture.indexed) {
        unpack_indices(picture, picture.bit_depth);
        picture.bit_depth = 8;
    }
    return result;
}
