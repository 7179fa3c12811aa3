// The entry point of the module quorvik-png.so (png_functions.h): the codec
// of formats/png.h behind C types.
#include "tool/png_functions.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "tool/modules.h"

static int encode(const uint8_t *pixels, int width, int height, const PngLayout *layout, PngSink sink, void *context,
                  char *problem, size_t size)
{
    std::string message;
    if (encode_png(pixels, width, height, *layout, sink, context, message))
        return 1;
    snprintf(problem, size, "%s", message.c_str());
    return 0;
}

static int decode(const uint8_t *file, size_t size, uint32_t width, uint32_t height, PngPictureHead *head,
                  uint8_t *data, char *problem, size_t problem_size)
{
    static PngPicture picture;   // its buffer kept between calls, as decode_png allows
    std::string message;
    PngDecode result = decode_png(file, size, width, height, picture, message);
    *head = picture;
    memcpy(data, picture.data.data(), picture.data.size());
    snprintf(problem, problem_size, "%s", message.c_str());
    return result;
}

extern "C" MODULE_ENTRY const PngFunctions *quorvik_png_functions()
{
    static const PngFunctions functions = {PNG_MODULE_LAYOUT, encode, decode};
    return &functions;
}
