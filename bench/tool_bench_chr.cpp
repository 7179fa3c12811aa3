// chr export --all and chr import of one page on the demo image, through the
// functions the commands call.
//   chr_export_all: all 32 pages decoded, made into indexed PNG and written;
//     floor: the same pixels, decoded beforehand, written as uncompressed PNG.
//   chr_import_page: the exported picture read from disk, the image copied,
//     the picture decoded and the page encoded into the copy; floor: reading
//     the picture and one copy of the image.
// Aims: within 3x each floor.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demo_image.h"
#include "formats/png.h"
#include "rom/rom_image.h"
#include "tool/lib/chr.h"
#include "tool/lib/tool.h"
#include "tool_bench.h"

namespace {

std::string scratch;
RomImage image;
const ChrRequest LEVEL_0 = {18, -1, 0, 0};

void prepare()
{
    if (!scratch.empty())
        return;
    char dir[] = "/tmp/quorvik-chr-bench-XXXXXX";
    if (!mkdtemp(dir))
        exit(2);
    scratch = dir;
    atexit([] {
        for (int page = 0; page < CHR_PAGE_COUNT; page++)
            remove(chr_page_path(scratch, page).c_str());
        remove(chr_page_path(scratch, 99).c_str());
        remove(scratch.c_str());
    });
    build_demo_image(image);
}

void export_all(benchmark::State &state)
{
    prepare();
    std::vector<std::string> notes;
    std::string problem;
    for (auto _ : state) {
        notes.clear();
        if (!export_all_chr_pages(image, LEVEL_0, scratch, {}, true, notes, problem))
            state.SkipWithError("chr export --all failed");
    }
}

void export_all_floor(benchmark::State &state)
{
    prepare();
    std::vector<std::vector<uint8_t>> pixels(CHR_PAGE_COUNT, std::vector<uint8_t>(CHR_PICTURE_PIXELS));
    std::vector<ChrColours> colours(CHR_PAGE_COUNT);
    for (int page = 0; page < CHR_PAGE_COUNT; page++) {
        decode_chr_page(image.bytes + chr_page_offset(page), pixels[(size_t)page].data());
        colours[(size_t)page] = chr_colours(image, chr_colour_level(page, -1), 0, 0);
    }
    std::vector<uint8_t> png;
    std::string message;
    PngLayout layout;
    layout.zlib_level = 0;
    layout.palette_size = 4;
    for (auto _ : state)
        for (int page = 0; page < CHR_PAGE_COUNT; page++) {
            layout.palette = colours[(size_t)page].rgb;
            if (!encode_png(pixels[(size_t)page].data(), CHR_PICTURE_SIDE, CHR_PICTURE_SIDE, layout, png, message) ||
                !write_output_file(chr_page_path(scratch, page), png.data(), png.size(), true, message))
                state.SkipWithError("uncompressed write failed");
        }
}

// The picture import reads: page 18 as exported.
std::string exported_page()
{
    prepare();
    std::string path = chr_page_path(scratch, 99);
    std::vector<std::string> notes;
    std::vector<uint8_t> png;
    std::string problem;
    if (!chr_page_png(image, LEVEL_0, path, png, notes, problem) ||
        !write_output_file(path, png.data(), png.size(), true, problem))
        exit(2);
    return path;
}

void import_page(benchmark::State &state)
{
    std::string path = exported_page();
    std::vector<uint8_t> png;
    static RomImage copy;
    std::string problem;
    for (auto _ : state) {
        copy = image;
        if (!read_input_file(path, png, problem, CHR_PNG_LIMIT) ||
            !import_chr_page(copy, LEVEL_0, png.data(), png.size(), problem))
            state.SkipWithError("chr import failed");
    }
}

void import_page_floor(benchmark::State &state)
{
    std::string path = exported_page();
    std::vector<uint8_t> png;
    static RomImage copy;
    std::string problem;
    for (auto _ : state) {
        copy = image;
        if (!read_input_file(path, png, problem, CHR_PNG_LIMIT))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(copy.bytes);
    }
}

[[maybe_unused]] const int registered = register_tool_bench({"chr_export_all", 3, 0}, export_all, export_all_floor) +
                                        register_tool_bench({"chr_import_page", 3, 0}, import_page, import_page_floor);

}  // namespace
