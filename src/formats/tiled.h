// Maps and tilesets of the Tiled editor, read and written, with nothing of
// any one game: no files, no messages printed.
//
// Read: a TMX (XML) or JSON map, told apart by its first character, into a
// TiledDocument: the map's size and tile size, whether it is infinite, its
// properties, its tilesets (first global tile ID, and the name, or an
// external one's file stem), and the layers the caller's TiledRules name:
// a tile layer's cells from any encoding Tiled writes (CSV, XML <tile>
// elements, base64 of little-endian 32-bit IDs, raw or compressed with
// zlib, gzip or zstd), an object layer's objects with their properties.
// Other layers are only named. The files come from anywhere: every count,
// index and size is checked before use; no layer decompresses to more than
// its cells need (plus one byte, to see that there is more); JSON nested
// past JSON_DEPTH_LIMIT is refused before it is parsed, TMX with a DOCTYPE.
//
// Written: a TMX map (orthogonal, rows right-down, of fixed size) of tile
// layers in CSV, a row of cells to a line, and object layers; a TSX tileset
// of one picture. Through pugixml, one space to a level of indentation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Deepest nesting of arrays and objects in a JSON map: Tiled's go 6 deep
// (map, layers, layer, objects, object, properties, property).
constexpr int JSON_DEPTH_LIMIT = 32;

enum LayerEncoding { LAYER_CSV, LAYER_XML, LAYER_BASE64 };
enum LayerCompression { COMPRESS_NONE, COMPRESS_ZLIB, COMPRESS_GZIP, COMPRESS_ZSTD };

struct TiledProperty {
    std::string name;
    std::string type;        // written: "int", or empty for text
    std::string text;        // the value, when it is text (JSON numbers leave it empty)
    bool has_value = true;   // read from JSON: the property has a value
    bool whole = false;      // read: the value is a whole number (an int, or text or a
    long long number = 0;    // float that holds one), that number
};

struct TiledMapObject {
    long long id = 0;
    std::string name;
    double x = 0, y = 0;
    double width = 0, height = 0;   // written unless both are 0
    bool point = false;             // written: a point object
    std::vector<TiledProperty> properties;
};

struct TiledLayer {
    std::string name;
    bool tiles = false;               // a tile layer, else an object layer
    long long width = 0, height = 0;  // a tile layer's size in cells
    std::vector<uint32_t> cells;      // global tile IDs, row by row, with flip bits
    std::vector<TiledMapObject> objects;
};

struct TiledDocument {
    long long width = 0, height = 0, tile_width = 0, tile_height = 0;
    bool infinite = false;
    std::vector<TiledProperty> properties;
    std::vector<std::pair<long long, std::string>> tilesets;   // first gid, name or file stem (written: file)
    std::vector<TiledLayer> layers;      // read: those the rules name, in the file's order
    std::vector<std::string> ignored;    // read: the names of the other layers
};

// A layer the caller reads: its name and kind, and a tile layer's exact size.
struct TiledLayerRule {
    std::string name;
    bool tiles;
    long long width, height;
};

struct TiledRules {
    std::vector<TiledLayerRule> layers;          // each may appear once
    std::vector<std::string> whole_properties;   // object properties refused unless whole numbers
};

bool read_tiled(const uint8_t *bytes, size_t size, const TiledRules &rules, TiledDocument &map,
                std::string &problem);
// False with one line of problem when the file is not a map, a layer the
// rules name is there twice, is of another size or its data cannot be
// decoded, or an object lacks an id, has a coordinate that is not a number
// or one of whole_properties that is not whole. Nothing checks that the
// named layers are there.

bool decode_layer_data(const char *text, size_t size, LayerEncoding encoding, LayerCompression compression,
                       size_t cell_count, const std::string &layer, std::vector<uint32_t> &cells,
                       std::string &problem);
// Exactly cell_count global tile IDs from a layer's data text (CSV, or
// base64 of little-endian 32-bit IDs, compressed or not); problems name
// "the <layer> layer".

struct TiledTileset {
    std::string name;
    int tile_width, tile_height, tile_count, columns;
    std::string image;   // the picture's file name
    int image_width, image_height;
};

std::string tiled_map_text(const TiledDocument &map);
// The TMX of map's size, tile size, properties, tilesets (by file) and
// layers in order, numbered from 1; next object ID past the largest.

std::string tiled_tileset_text(const TiledTileset &tileset);
// The TSX of one picture cut into tiles.
