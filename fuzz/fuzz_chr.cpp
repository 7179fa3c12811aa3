// libFuzzer target: arbitrary bytes as the picture of chr import, of every
// colour type, bit depth and interlacing libpng reads, against two
// subpalettes: the demo image's level 0 colours (so that pictures written
// from real exports match) and the same with one colour held twice. Whatever
// is read must survive the way back: encoded as tiles and decoded, and
// exported as PNG and read again, it gives the same pixel values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tool/lib/chr.h"

constexpr ChrColours DEMO = {{{90, 154, 210}, {255, 255, 255}, {205, 205, 205}, {139, 139, 139}}};
constexpr ChrColours TWICE = {{{90, 154, 210}, {255, 255, 255}, {205, 205, 205}, {255, 255, 255}}};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static uint8_t pixels[CHR_PICTURE_PIXELS], again[CHR_PICTURE_PIXELS], page[4096];
    for (const ChrColours *colours : {&DEMO, &TWICE}) {
        std::string problem;
        if (!decode_chr_png(data, size, *colours, pixels, problem)) {
            if (problem.empty() || problem.find('\n') != std::string::npos)
                abort();
            continue;
        }
        for (uint8_t v : pixels)
            if (v > 3)
                abort();
        encode_chr_page(pixels, page);
        decode_chr_page(page, again);
        if (memcmp(pixels, again, sizeof pixels) != 0)
            abort();
        std::vector<uint8_t> png;
        if (!encode_chr_png(pixels, *colours, png, problem) ||
            !decode_chr_png(png.data(), png.size(), *colours, again, problem) ||
            memcmp(pixels, again, sizeof pixels) != 0)
            abort();
    }
    return 0;
}
