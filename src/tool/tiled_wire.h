// The structures of formats/tiled.h as JSON values, for their way as
// MessagePack between quorvik-tool and its module quorvik-tiled.so (tiled_functions.h):
// every field by its own name.
#pragma once

#include <nlohmann/json.hpp>

#include "formats/tiled.h"

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(TiledProperty, name, type, text, has_value, whole, number)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(TiledMapObject, id, name, x, y, width, height, point, properties)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(TiledLayer, name, tiles, width, height, cells, objects)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(TiledDocument, width, height, tile_width, tile_height, infinite, properties,
                                   tilesets, layers, ignored)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(TiledLayerRule, name, tiles, width, height)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(TiledRules, layers, whole_properties)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(TiledTileset, name, tile_width, tile_height, tile_count, columns, image,
                                   image_width, image_height)
