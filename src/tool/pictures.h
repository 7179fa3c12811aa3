// A level's pictures as the editor draws them, in 8-bit RGB rows, three bytes
// a pixel, top down: the 64 map screens laid out as map draws them, and the
// structure sheet export writes.
//
// The drawing is the editor's own pipeline (src/gfx) on the graphics
// library, in code of its own. quorvik-tool loads it as a module
// (quorvik-pictures.so) only for the commands that draw, so that every other
// command starts without the graphics library and the display libraries it
// brings; the tests, the benchmark and the Windows build link the same code
// in. Between the two sides pass only C types: each may carry its own C++
// runtime.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct MapRequest;

// The layout number of PictureFunctions and of the structures it passes
// (MapRequest): a new number whenever one of them changes.
constexpr int PICTURES_MODULE_LAYOUT = 1;

struct PictureFunctions {
    int layout;   // PICTURES_MODULE_LAYOUT of the module's build (modules.h)
    int (*map_picture)(const uint8_t *image, const MapRequest *request, uint8_t *rgb, char *problem, size_t size);
    // request's level of image (ROM_IMAGE_SIZE bytes) in its palette set, with
    // sprite labels if asked, request->columns screens to a row, with the grid
    // if asked (not scaled), into rgb of map_picture_size's bytes. 0; else
    // non-zero with the reason in problem.
    int (*structure_sheet)(const uint8_t *image, int level, int palette_set, uint8_t *rgb, char *problem,
                           size_t size);
    // The level's 256 structures in palette_set, as export's tileset lays them
    // out (tiled.h: TILESET_COLUMNS to a row of TILED_CELL_SIZE cells), into rgb
    // of TILESET_PIXELS x TILESET_PIXELS pixels. 0, or non-zero and problem.
};

extern "C" const PictureFunctions *quorvik_picture_functions();
// The module's one entry point, defined by the drawing code.

const PictureFunctions *picture_functions(std::string &problem);
// The table: loaded once from the module, beside the program or in the
// installed folder of private parts (libexec/quorvik), or the drawing code linked in. Null, with the
// reason in problem, when the module cannot be loaded.

bool build_map_colours();
// Part of the drawing code, for its tests: the table from device colours of
// the current depth back to 8-bit RGB, for the 64 NES colours and the label
// colours. False when two different RGB colours share a device colour, so
// that the way back would not be exact.
