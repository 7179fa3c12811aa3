// A map written by export and saved again by Tiled, written back into the
// image: the screen order, the cells of the layouts the positions name, and
// the sprite list, changed through the editor's own sprite operations so
// that an unchanged layer leaves every slot as it was.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "rom/sprite_list.h"
#include "tool/lib/diff.h"
#include "tool/lib/map.h"
#include "tool/lib/rom_names.h"
#include "tool/lib/tiled_level.h"
#include "tool/lib/tool.h"

constexpr uint32_t GID_FLAGS = 0xF0000000u;   // flipped horizontally, vertically, diagonally; hexagonal turn
constexpr int LAYOUTS_INSIDE = 32;            // layouts 0..31 lie inside the layouts table

static std::string object_label(const TiledObject &o)
{
    char label[160];
    snprintf(label, sizeof label, "sprites object %lld (\"%.100s\")", o.id, o.name.c_str());
    return label;
}

// The structure of each cell; refuses cells Tiled can hold but the image cannot.
static bool cell_structures(const TiledMap &map, std::vector<uint8_t> &structures, std::string &problem)
{
    structures.resize(TILED_CELL_COUNT);
    for (int i = 0; i < TILED_CELL_COUNT; i++) {
        uint32_t gid = map.cells[(size_t)i];
        int row = i / TILED_MAP_WIDTH, column = i % TILED_MAP_WIDTH;
        const char *why = gid == 0 ? "is empty"
                          : gid & GID_FLAGS ? "is flipped or rotated"
                          : gid < map.structures_firstgid || gid >= map.structures_firstgid + STRUCTURE_COUNT
                              ? "holds a tile of another tileset"
                              : nullptr;
        if (why)
            return refuse_map(problem, "the structures cell at row %d, column %d (position %d, row %d, column %d) %s", row,
                        column, column / TILED_SCREEN_CELLS, row, column % TILED_SCREEN_CELLS, why);
        structures[(size_t)i] = (uint8_t)(gid - map.structures_firstgid);
    }
    return true;
}

static uint8_t cell_of(const std::vector<uint8_t> &structures, int p, int r, int j)
{
    return structures[(size_t)(r * TILED_MAP_WIDTH + p * TILED_SCREEN_CELLS + j)];
}

// Layout of each position from the screens layer: each position once.
static bool position_layouts(const TiledMap &map, int layouts[MAP_POSITIONS], std::string &problem)
{
    for (int p = 0; p < MAP_POSITIONS; p++)
        layouts[p] = -1;
    for (const TiledObject &o : map.screens) {
        int p = -1, used = 0;
        if (sscanf(o.name.c_str(), "position %d%n", &p, &used) != 1 || used != (int)o.name.size() || p < 0 ||
            p >= MAP_POSITIONS)
            return refuse_map(problem, "screens object %lld (\"%.100s\") is not named position 0 to %d", o.id,
                        o.name.c_str(), MAP_POSITIONS - 1);
        if (layouts[p] >= 0)
            return refuse_map(problem, "screens: two objects are named position %d; keep one", p);
        if (!o.has_layout || o.layout < 0 || o.layout > 255)
            return refuse_map(problem, "screens: position %d needs an integer property layout from 0 to 255", p);
        layouts[p] = (int)o.layout;
    }
    for (int p = 0; p < MAP_POSITIONS; p++)
        if (layouts[p] < 0)
            return refuse_map(problem, "screens: no object is named position %d", p);
    return true;
}

static bool write_layouts(LevelBank bank, const std::vector<uint8_t> &structures, const int layouts[MAP_POSITIONS],
                          std::string &problem)
{
    // Positions that share a layout must agree on every cell.
    int first_with[256];
    for (int &p : first_with)
        p = -1;
    for (int p = 0; p < MAP_POSITIONS; p++) {
        int n = layouts[p], first = first_with[n];
        if (first < 0) {
            first_with[n] = p;
            continue;
        }
        for (int r = 0; r < TILED_SCREEN_CELLS; r++)
            for (int j = 0; j < TILED_SCREEN_CELLS; j++)
                if (cell_of(structures, first, r, j) != cell_of(structures, p, r, j))
                    return refuse_map(problem,
                                "positions %d and %d both show layout %d but differ at row %d, column %d; "
                                "give one of them another layout",
                                first, p, n, r, j);
    }
    // A layout above 31 lies over other tables: only unchanged cells pass.
    LevelIndex index;
    index_levels(index);
    for (int p = 0; p < MAP_POSITIONS; p++) {
        int n = layouts[p];
        if (n < LAYOUTS_INSIDE || first_with[n] != p)
            continue;
        for (int r = 0; r < TILED_SCREEN_CELLS; r++)
            for (int j = 0; j < TILED_SCREEN_CELLS; j++) {
                if (screen_layouts(bank, n, r, j) == cell_of(structures, p, r, j))
                    continue;
                long offset = (long)(&screen_layouts(bank, n, r, j) - bank.image);
                ByteName name = name_image_byte(index, offset);
                char place[BYTE_NAME_LIMIT + 1];
                *write_byte_place(name, place) = 0;
                return refuse_map(problem,
                            "position %d shows layout %d, which lies over %s of %s: its cell at row %d, column "
                            "%d would change; only layouts 0 to 31 take edits",
                            p, n, byte_table_name(name), place, r, j);
            }
    }
    for (int p = 0; p < MAP_POSITIONS; p++) {
        screen_order(bank, p) = (uint8_t)layouts[p];
        for (int r = 0; r < TILED_SCREEN_CELLS; r++)
            for (int j = 0; j < TILED_SCREEN_CELLS; j++)
                screen_layouts(bank, layouts[p], r, j) = cell_of(structures, p, r, j);
    }
    return true;
}

// A sprite object as the four bytes of an entry.
static bool sprite_place(const TiledObject &o, SpriteEntry &place, std::string &problem)
{
    // Within a few pixels of the map's reach; beyond, llround is undefined.
    if (std::fabs(o.x) > 1e9 || std::fabs(o.y) > 1e9)
        return refuse_map(problem, "%s lies far outside the map", object_label(o).c_str());
    long long x = std::llround(o.x), y = std::llround(o.y);
    if (x < 0 || x >= 256LL * MAP_SCREEN_SIZE)
        return refuse_map(problem, "%s: x %lld is outside screens 0 to 255 (0 to %d)", object_label(o).c_str(), x,
                    256 * MAP_SCREEN_SIZE - 1);
    if (y < 0 || y > 255)
        return refuse_map(problem, "%s: y %lld is outside 0 to 255", object_label(o).c_str(), y);
    if (!o.has_type || o.type < 0 || o.type > 255)
        return refuse_map(problem, "%s needs an integer property type from 0 to 255", object_label(o).c_str());
    place.screen = (uint8_t)(x / MAP_SCREEN_SIZE);
    // The inverse of export's: X is the column on the screen as a click stores it.
    place.x = sprite_x_of_column((int)(x % MAP_SCREEN_SIZE));
    place.y = (uint8_t)y;
    place.type = (uint8_t)o.type;
    if (is_end_marker(place))
        return refuse_map(problem, "%s would read as the end of the sprite list", object_label(o).c_str());
    return true;
}

static bool write_sprites(LevelBank bank, const TiledMap &map, std::string &problem)
{
    int entries = sprite_list_length(bank);
    std::vector<const TiledObject *> objects;
    for (const TiledObject &o : map.sprites)
        objects.push_back(&o);
    // Lower ids first: of two objects with one slot (a copy), the older keeps it.
    std::stable_sort(objects.begin(), objects.end(),
                     [](const TiledObject *a, const TiledObject *b) { return a->id < b->id; });
    std::vector<SpriteEntry> places(objects.size());
    // A slot is held by the first object (lowest id) that names it; the
    // entry is kept when that object stays on the entry's screen.
    std::vector<bool> held(SPRITE_SLOTS, false), kept(SPRITE_SLOTS, false), insert(objects.size(), false);
    for (size_t i = 0; i < objects.size(); i++) {
        const TiledObject &o = *objects[i];
        if (!sprite_place(o, places[i], problem))
            return false;
        bool holds = o.has_slot && o.slot >= 0 && o.slot < entries && !held[(size_t)o.slot];
        if (holds)
            held[(size_t)o.slot] = true;
        if (!holds || places[i].screen != sprite_screens(bank, (int)o.slot)) {
            insert[i] = true;   // new, a copy, or moved to another screen
            continue;
        }
        kept[(size_t)o.slot] = true;
        put_sprite_entry(bank, (int)o.slot, places[i]);   // on its own screen
    }
    // Removed and moved entries go as delete_sprite removes them, highest
    // slot first so that the lower slots keep their numbers.
    for (int k = entries - 1; k >= 0; k--)
        if (!kept[(size_t)k])
            delete_sprite(bank, k);
    for (size_t i = 0; i < objects.size(); i++) {
        if (!insert[i])
            continue;
        if (sprite_list_length(bank) >= SPRITE_SLOTS - 1)
            return refuse_map(problem, "%s: no room; the sprite list holds at most %d entries and its end marker",
                        object_label(*objects[i]).c_str(), SPRITE_SLOTS - 1);
        // Below the end marker's slot the marker itself always makes room.
        int at = insert_sprite(bank, places[i].screen, places[i].x, places[i].y);
        if (at >= 0)
            sprite_types(bank, at) = places[i].type;
    }
    return true;
}

bool apply_tiled_map(LevelBank bank, const TiledMap &map, std::string &problem)
{
    std::vector<uint8_t> structures;
    int layouts[MAP_POSITIONS];
    return cell_structures(map, structures, problem) && position_layouts(map, layouts, problem) &&
           write_layouts(bank, structures, layouts, problem) && write_sprites(bank, map, problem);
}

bool import_tiled_map(RomImage &image, const std::vector<uint8_t> &file, TiledMap &map, std::string &problem)
{
    return read_tiled_map(file.data(), file.size(), map, problem) &&
           apply_tiled_map(level_bank(image.bytes, (int)map.level), map, problem);
}
