// Reading a map export wrote and Tiled saved again: read_tiled (formats/
// tiled.h) takes the file apart with every limit set; here its three layers
// become the level's view of it, and the map's shape is checked.
#include <cstdarg>
#include <cstdio>

#include "formats/text.h"
#include "formats/tiled.h"
#include "rom/rom_image.h"
#include "tool/lib/tiled_level.h"

// Puts the text formatted_list makes of format and the arguments into problem and returns false,
// so each check can end with return refuse_map(...).
bool refuse_map(std::string &problem, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    problem = formatted_list(format, args);
    va_end(args);
    return false;
}

// The layers and the object properties import reads.
static const TiledRules &export_rules()
{
    // Built on first use and shared by every read. Only structures is given true and the map's
    // fixed width and height; screens and sprites carry neither. The three property names are the
    // ones level_object looks for.
    static const TiledRules rules = {
        {{"structures", true, TILED_MAP_WIDTH, TILED_MAP_HEIGHT}, {"screens", false, 0, 0}, {"sprites", false, 0, 0}},
        {"layout", "type", "slot"},
    };
    return rules;
}

// An object with the integer properties of export's objects; a later
// property of one name counts over an earlier.
static TiledObject level_object(const TiledMapObject &from)
{
    TiledObject o = TiledObject{};
    o.id = from.id;
    o.name = from.name;
    o.x = from.x;
    o.y = from.y;
    for (const TiledProperty &property : from.properties) {
        const std::string &name = property.name;
        // An unknown name leaves has null and the property is skipped; for a known one the same
        // chain of names picks the value field below, so that chain's last branch can only be
        // slot.
        bool *has = name == "layout" ? &o.has_layout : name == "type" ? &o.has_type : name == "slot" ? &o.has_slot
                                                                                                     : nullptr;
        if (!has)
            continue;
        *has = true;
        (name == "layout" ? o.layout : name == "type" ? o.type : o.slot) = property.number;
    }
    return o;
}

// Properties without a value are passed over, and a later one of a name replaces an earlier.
static void level_view(const TiledDocument &document, TiledMap &map)
{
    map.width = document.width;
    map.height = document.height;
    map.tile_width = document.tile_width;
    map.tile_height = document.tile_height;
    map.infinite = document.infinite;
    for (const TiledProperty &property : document.properties) {
        if (!property.has_value)
            continue;
        if (property.name == "level") {
            // has_level follows whether the number is whole, so a level of 2.5 is kept here but
            // refused by check_shape as no level.
            map.has_level = property.whole;
            map.level = property.number;
        } else if (property.name == "image_crc32") {
            map.image_crc32 = property.text;
        }
    }
    map.tilesets = document.tilesets;
    for (const TiledLayer &layer : document.layers) {
        // The tile layer gives the cells. A layer without tiles that is not named screens is taken
        // as sprites, and objects of two layers of one name end up in one list.
        if (layer.tiles) {
            map.has_structures = true;
            map.cells = layer.cells;
            continue;
        }
        bool screens = layer.name == "screens";
        (screens ? map.has_screens : map.has_sprites) = true;
        std::vector<TiledObject> &objects = screens ? map.screens : map.sprites;
        for (const TiledMapObject &o : layer.objects)
            objects.push_back(level_object(o));
    }
    map.ignored = document.ignored;
}

// ---- Both ----------------------------------------------------------------

static bool check_shape(TiledMap &map, std::string &problem)
{
    // The checks run in this order and the first failing one is the reported problem; the level is
    // range-checked before it names the tileset, e.g. level 3 looks for structures-03.
    if (map.infinite)
        return refuse_map(problem, "an infinite map; export made a fixed one of %d x %d", TILED_MAP_WIDTH,
                    TILED_MAP_HEIGHT);
    if (map.width != TILED_MAP_WIDTH || map.height != TILED_MAP_HEIGHT)
        return refuse_map(problem, "the map is %lld x %lld cells, not %d x %d", map.width, map.height, TILED_MAP_WIDTH,
                    TILED_MAP_HEIGHT);
    if (map.tile_width != TILED_CELL_SIZE || map.tile_height != TILED_CELL_SIZE)
        return refuse_map(problem, "the tiles are %lld x %lld pixels, not %d x %d", map.tile_width, map.tile_height,
                    TILED_CELL_SIZE, TILED_CELL_SIZE);
    if (!map.has_level || map.level < 0 || map.level >= LEVEL_COUNT)
        return refuse_map(problem, "the map has no property level from 0 to %d", LEVEL_COUNT - 1);
    static const char *const names[] = {"structures", "screens", "sprites"};
    bool has[] = {map.has_structures, map.has_screens, map.has_sprites};
    for (int i = 0; i < 3; i++)
        if (!has[i])
            return refuse_map(problem, "the map has no %s layer", names[i]);
    char stem[32];
    snprintf(stem, sizeof stem, "structures-%02lld", map.level);
    // Zero means not found, so a first gid of 0 is never taken. The last matching tileset wins,
    // and the bound keeps firstgid + STRUCTURE_COUNT within 0x0FFFFFFF.
    map.structures_firstgid = 0;
    for (const auto &tileset : map.tilesets)
        if (tileset.second == stem && tileset.first > 0 && tileset.first <= 0x0FFFFFFF - STRUCTURE_COUNT)
            map.structures_firstgid = tileset.first;
    if (!map.structures_firstgid)
        return refuse_map(problem, "the map has no tileset %s", stem);
    return true;
}

bool read_tiled_map(const uint8_t *bytes, size_t size, TiledMap &map, std::string &problem)
{
    TiledDocument document;
    // Cleared first so that a refused read never leaves an earlier map's values; the view is made
    // only from a document read_tiled accepted.
    map = TiledMap{};
    if (!read_tiled(bytes, size, export_rules(), document, problem))
        return false;
    level_view(document, map);
    return check_shape(map, problem);
}
