// formats/png.h in quorvik-tool: each call passed to the module quorvik-png.so
// (png_functions.h), loaded at the first.
#include "tool/png_functions.h"

#include "tool/modules.h"

// Loads the module at the first call and keeps its table in a function static. A failed load
// leaves the static null, so each later call tries the load again and puts the reason in problem.
static const PngFunctions *png_functions(std::string &problem)
{
    static const PngFunctions *functions;
    if (!functions) {
        // The lambda casts the symbol module_table found to the entry point's own type and calls
        // it, handing back the table as an untyped pointer.
        auto call = [](void *entry) -> const void * {
            return reinterpret_cast<decltype(&quorvik_png_functions)>(entry)();
        };
        functions = static_cast<const PngFunctions *>(
            module_table("quorvik-png.so", "quorvik_png_functions", call, PNG_MODULE_LAYOUT, "PNG module", problem));
    }
    return functions;
}

bool encode_png(const uint8_t *pixels, int width, int height, const PngLayout &layout, PngSink sink, void *context,
                std::string &message)
{
    const PngFunctions *png = png_functions(message);
    char problem[256] = "";
    // Succeeds only when the module loaded and its encode returned non-zero. When the load failed,
    // png_functions has already put the reason in message, so problem is copied only when the
    // module ran.
    if (png && png->encode(pixels, width, height, &layout, sink, context, problem, sizeof problem))
        return true;
    if (png)
        message = problem;
    return false;
}

PngDecode decode_png(const uint8_t *file, size_t size, uint32_t width, uint32_t height, PngPicture &picture,
                     std::string &message)
{
    const PngFunctions *png = png_functions(message);
    if (!png)
        return PICTURE_UNREADABLE;
    // The module writes rows through a raw pointer and cannot grow the vector, so it is sized here
    // for the largest picture of width x height. The product is taken in size_t.
    picture.data.resize((size_t)width * height * PNG_SAMPLE_BYTES_MAX);
    char problem[256] = "";
    PngDecode result = (PngDecode)png->decode(file, size, width, height, &picture, picture.data.data(), problem,
                                              sizeof problem);
    // message is replaced with whatever the module reported, which may be empty, whatever the
    // result.
    message = problem;
    return result;
}
