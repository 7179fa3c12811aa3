/*
 * Builds a release kit's values and files from an original and a hacked image. release_report
 * gathers both images' checksums, check's findings and the per-level and per-CHR-page change
 * counts. release_patches makes a BPS and an IPS patch and keeps them only if applying each to the
 * original gives the hack byte for byte. release_pictures draws the change pictures and the before
 * and after screens, and fills each LevelChange's positions, so it needs report.levels from
 * level_changes first. write_kit writes the KitFile list into a folder, building a new folder
 * under a temporary name and moving it into place.
 */
#include "tool/lib/release.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "formats/png.h"
#include "io/files.h"
#include "io/host.h"
#include "rom/chr_tiles.h"
#include "rom/ines.h"
#include "rom/level_bank.h"
#include "rom/sprite_list.h"
#include "tool/lib/change_pictures.h"
#include "tool/lib/map.h"
#include "tool/lib/patch_formats.h"
#include "tool/lib/rom_names.h"
#include "tool/lib/tool.h"

// One entry per ChangeKind, in the enum's order: singular word, plural word, table name. The
// static_assert checks only the count, not the order.
const ChangeKindInfo CHANGE_KINDS[CHANGE_KIND_COUNT] = {
    {"map position", "map positions", "screen_order"},
    {"map cell", "map cells", "screen_layouts"},
    {"structure", "structures", "structure_table"},
    {"block", "blocks", "block_table"},
    {"tile", "tiles", "tiles"},
    {"palette colour", "palette colours", "palette_sets"},
    {"screen command", "screen commands", "screen commands"},
    {"sprite moved", "sprites moved", "sprites"},
    {"sprite added", "sprites added", "sprites"},
    {"sprite removed", "sprites removed", "sprites"},
    {"sprite of another type", "sprites of another type", "sprites"},
    {"unused byte", "unused bytes", "not used by the editor"},
};
static_assert(sizeof CHANGE_KINDS / sizeof CHANGE_KINDS[0] == CHANGE_KIND_COUNT);

ImageChecksums image_checksums(const std::string &file_name, const uint8_t *bytes, size_t size)
{
    ImageChecksums c;
    c.file = file_name;
    c.size = size;
    c.whole = digest_bytes(bytes, size);
    // The body is everything after the 16-byte header, or nothing for an image no longer than it:
    // with size 10, body_size is 0 and the digest is taken over zero bytes at bytes + 10.
    c.body_size = size > (size_t)INES_HEADER_SIZE ? size - INES_HEADER_SIZE : 0;
    c.body = digest_bytes(bytes + (size - c.body_size), c.body_size);
    return c;
}

std::string change_words(const LevelChange &change)
{
    std::string words;
    // Kinds in enum order, zero counts skipped, joined by ", "; the singular word is used only for
    // a count of exactly 1. With every count zero the result is empty.
    for (int kind = 0; kind < CHANGE_KIND_COUNT; kind++) {
        int n = change.counts[kind];
        if (n)
            words += (words.empty() ? "" : ", ") + std::to_string(n) + " " +
                     (n == 1 ? CHANGE_KINDS[kind].one : CHANGE_KINDS[kind].many);
    }
    return words;
}

// A sprite entry as one comparable value.
static uint32_t entry_key(const SpriteEntry &e)
{
    // One byte each from high to low: screen, x, y, type. The type is the low 8 bits and the place
    // the upper 24, which is what the masks in count_sprites compare.
    return (uint32_t)e.screen << 24 | (uint32_t)e.x << 16 | (uint32_t)e.y << 8 | e.type;
}

// The two lists up to their end markers: entries in both are unchanged (as
// many times as both hold them, wherever they stand, for an insertion moves
// every slot after it); of the rest, an entry gone and one come of the same
// type are a sprite moved, at the same place a sprite of another type, and
// what is left was added or removed.
static void count_sprites(LevelBank old_bank, LevelBank new_bank, int counts[CHANGE_KIND_COUNT])
{
    // Multisets, so two identical sprites count as two.
    std::multiset<uint32_t> old_entries, new_entries;
    for (int k = 0; k < sprite_list_length(old_bank); k++)
        old_entries.insert(entry_key(sprite_entry(old_bank, k)));
    // Each new entry cancels one equal old entry; old entries left over are gone, new ones without
    // a match are come.
    for (int k = 0; k < sprite_list_length(new_bank); k++) {
        uint32_t key = entry_key(sprite_entry(new_bank, k));
        auto found = old_entries.find(key);
        if (found != old_entries.end())
            old_entries.erase(found);
        else
            new_entries.insert(key);
    }
    std::vector<uint32_t> gone(old_entries.begin(), old_entries.end()), come(new_entries.begin(), new_entries.end());
    // Pairs greedily, first match first; UINT32_MAX marks an entry already paired so it is never
    // counted twice.
    auto pair_by = [&](uint32_t mask, ChangeKind kind) {
        for (uint32_t &a : gone)
            for (uint32_t &b : come)
                if (a != UINT32_MAX && b != UINT32_MAX && (a & mask) == (b & mask)) {
                    counts[kind]++;
                    a = b = UINT32_MAX;
                }
    };
    // Mask 0xFF compares types only: same type at a different place is a move. Moves are paired
    // before retypes, so an entry that could pair either way counts as moved. For example, screen
    // 1 x 2 y 3 type 5 gone and screen 4 x 2 y 3 type 5 come is one sprite moved.
    pair_by(0xFF, CHANGE_SPRITES_MOVED);
    // The upper 24 bits are the place; identical keys have already cancelled, so a pair here
    // differs only in type.
    pair_by(0xFFFFFF00u, CHANGE_SPRITES_RETYPED);
    // Whatever is left unpaired on each side was added or removed.
    counts[CHANGE_SPRITES_ADDED] += (int)std::count_if(come.begin(), come.end(), [](uint32_t b) { return b != UINT32_MAX; });
    counts[CHANGE_SPRITES_REMOVED] += (int)std::count_if(gone.begin(), gone.end(), [](uint32_t a) { return a != UINT32_MAX; });
}

// Tiles of 16 bytes that differ in the 4 KiB window at offset.
static int changed_tiles(const RomImage &original, const RomImage &hack, long offset)
{
    int tiles = 0;
    // A tile counts once however many of its bytes differ.
    for (int t = 0; t < CHR_PAGE_TILES; t++)
        tiles += memcmp(original.bytes + offset + t * CHR_TILE_BYTES, hack.bytes + offset + t * CHR_TILE_BYTES,
                        CHR_TILE_BYTES) != 0;
    return tiles;
}

// Both block tables count as blocks and all three screen command tables as commands.
// CHANGE_KIND_COUNT tells the caller the byte belongs to a sprite table.
static ChangeKind kind_of_table(int table)
{
    switch (table) {
    case TABLE_SCREEN_ORDER: return CHANGE_MAP_POSITIONS;
    case TABLE_SCREEN_LAYOUTS: return CHANGE_MAP_CELLS;
    case TABLE_STRUCTURE_TABLE: return CHANGE_STRUCTURES;
    case TABLE_BLOCK_TABLE:
    case TABLE_BLOCK_ATTR: return CHANGE_BLOCKS;
    case TABLE_PALETTE_SETS: return CHANGE_PALETTE_COLOURS;
    case TABLE_SCREEN_DIRECTION:
    case TABLE_SCREEN_CHR_DATA:
    case TABLE_SCREEN_PALETTE: return CHANGE_SCREEN_COMMANDS;
    case BANK_UNUSED: return CHANGE_UNUSED_BYTES;
    default: return CHANGE_KIND_COUNT;   // the sprite tables, counted as a list
    }
}

// Units counted once however many of their bytes changed: a structure, a
// block, a command; cells, positions, colours and bytes are one byte each.
static bool counted_by_index(ChangeKind kind)
{
    return kind == CHANGE_STRUCTURES || kind == CHANGE_BLOCKS || kind == CHANGE_SCREEN_COMMANDS;
}

std::vector<LevelChange> level_changes(const RomImage &original, const RomImage &hack)
{
    LevelIndex index;
    // The index names each differing byte below by table and item.
    index_levels(index);
    std::vector<LevelChange> changes;
    for (int level = 0; level < LEVEL_COUNT; level++) {
        LevelChange change{};
        change.level = level;
        const long bank = PRG_START + level_table[level].data_offset;
        std::set<int> seen[CHANGE_KIND_COUNT];
        bool sprites = false;
        // Every byte of the level's bank, from PRG_START plus its data_offset, is compared between
        // the two images.
        for (long at = bank; at < bank + BANK_SIZE; at++) {
            if (original.bytes[at] == hack.bytes[at])
                continue;
            ByteName name = name_image_byte(index, at);
            ChangeKind kind = kind_of_table(name.table);
            // Sprite bytes are not counted one by one; the flag makes the whole lists be compared
            // after the scan.
            if (kind == CHANGE_KIND_COUNT) {
                sprites = true;
                continue;
            }
            // Structures, blocks and commands count each index[0] once per kind: two changed bytes
            // of structure 7 count 1. The key is index[0] alone across a kind's tables, so
            // block_table and block_attr bytes of the same block count as one block.
            if (!counted_by_index(kind) || seen[kind].insert(name.index[0]).second)
                change.counts[kind]++;
        }
        if (sprites)
            count_sprites(read_bank(original, level), read_bank(hack, level), change.counts);
        // Tiles are compared in the level's start window at its chr_offset.
        change.counts[CHANGE_TILES] = changed_tiles(original, hack, level_table[level].chr_offset);
        // A level whose sprite bytes differ is listed even if count_sprites finds no entry
        // changed, for example when only bytes past the end marker differ.
        bool changed = sprites;
        for (int n : change.counts)
            changed = changed || n > 0;
        if (!changed)
            continue;
        // The room left is measured in the hack.
        change.usage = level_usage(hack, level);
        changes.push_back(change);
    }
    return changes;
}

std::vector<PageChange> changed_chr_pages(const RomImage &original, const RomImage &hack)
{
    LevelIndex index;
    index_levels(index);
    std::vector<PageChange> pages;
    for (int page = 0; page < CHR_PAGE_COUNT; page++) {
        // levels is the index's bitmask of the levels whose start window is this page; only pages
        // with a changed tile are kept.
        PageChange change{page, changed_tiles(original, hack, chr_page_offset(page)), index.page_levels[page]};
        if (change.tiles)
            pages.push_back(change);
    }
    return pages;
}

ReleaseReport release_report(const OpenedImage &original, const OpenedImage &hack)
{
    ReleaseReport r;
    auto file_name = [](const std::string &path) {
        size_t separator = last_separator(path);
        // The text after the last separator, or the whole path when it has none.
        return separator == std::string::npos ? path : path.substr(separator + 1);
    };
    r.original = image_checksums(file_name(original.path), original.file.data(), original.file.size());
    r.patched = image_checksums(file_name(hack.path), hack.file.data(), hack.file.size());
    r.findings = check_image(hack, original.image.get());
    r.errors = r.warnings = 0;
    for (const Finding &f : r.findings)
        (CHECK_RULES[f.rule].error ? r.errors : r.warnings)++;
    r.levels = level_changes(*original.image, *hack.image);
    r.chr_pages = changed_chr_pages(*original.image, *hack.image);
    return r;
}

bool release_patches(const OpenedImage &original, const OpenedImage &hack, const std::string &name,
                     std::vector<KitFile> &files, std::string &problem)
{
    KitFile bps{name + ".bps", bps_create(original.file, hack.file, "")};
    KitFile ips{name + ".ips", {}};
    if (!ips_create(original.file, hack.file, ips.bytes, problem))
        return false;
    // Each patch is applied with its checksums checked and its result compared with the hack's
    // whole file; the first that fails stops everything before either is added.
    for (KitFile *patch : {&bps, &ips}) {
        std::vector<uint8_t> result;
        PatchOutcome outcome = apply_patch(patch->bytes, original.file, result, false);
        if (outcome.code != PATCH_OK || result != hack.file) {
            problem = patch->name + ": applied to " + original.path + " it does not give " + hack.path +
                      (outcome.code != PATCH_OK ? " (" + outcome.message + ")" : "") + "; not written";
            return false;
        }
    }
    // Reached only when both patches are verified, so files gains both or neither.
    files.push_back(std::move(bps));
    files.push_back(std::move(ips));
    return true;
}

std::string level_picture_name(int level) { return printed("pictures/level-%02d.png", level); }
std::string chr_picture_name(int page) { return printed("pictures/chr-%02d.png", page); }
std::string screen_picture_name(int level, int position, bool after)
{
    return printed("pictures/screens/level-%02d-position-%02d-%s.png", level, position, after ? "after" : "before");
}

// The entry is added first and encoded into its own bytes at MAP_PNG_LEVEL; a failing encode
// leaves the entry in files and returns false.
static bool add_png(std::vector<KitFile> &files, const std::string &name, const uint8_t *rgb, int width, int height,
                    std::string &problem)
{
    PngLayout layout;
    layout.zlib_level = MAP_PNG_LEVEL;
    files.push_back({name, {}});
    return encode_png(rgb, width, height, layout, files.back().bytes, problem);
}

bool release_pictures(const RomImage &original, const RomImage &hack, const NesColourTable &colours,
                      ReleaseReport &report, std::vector<KitFile> &files, std::string &problem)
{
    // One picture buffer, reused for every level and page.
    ChangePicture picture;
    RgbPicture screen;
    for (LevelChange &change : report.levels) {
        level_change_picture(original, hack, change.level, colours, picture);
        // A level whose screens all look the same gets no pictures, though it stays in the report.
        change.positions = picture.rows;
        if (picture.rows.empty())
            continue;
        if (!add_png(files, level_picture_name(change.level), picture.rgb.data(), picture.width, picture.height,
                     problem))
            return false;
        // At most RELEASE_SCREENS changed positions, each drawn before from the original and after
        // from the hack, with sprite labels, in that order.
        for (size_t i = 0; i < change.positions.size() && i < (size_t)RELEASE_SCREENS; i++)
            for (bool after : {false, true}) {
                draw_screen_picture(after ? hack : original, change.level, change.positions[i], true, &colours,
                                    screen);
                if (!add_png(files, screen_picture_name(change.level, change.positions[i], after), screen.rgb.data(),
                             screen.width, screen.height, problem))
                    return false;
            }
    }
    // CHR page pictures follow all the level pictures, one per changed page.
    for (const PageChange &page : report.chr_pages) {
        chr_change_picture(original, hack, colours, picture, page.page);
        if (!add_png(files, chr_picture_name(page.page), picture.rgb.data(), picture.width, picture.height, problem))
            return false;
    }
    return true;
}

// The path of a kit file's name in folder, its parts joined as the system
// joins them.
static std::string kit_path(const std::string &folder, const std::string &name)
{
    std::string path = folder;
    // Splits the name at each '/' and joins the parts one by one: "pictures/screens/a.png" gives
    // in_folder(in_folder(in_folder(folder, "pictures"), "screens"), "a.png"). An empty name or a
    // trailing slash joins an empty last part.
    for (size_t start = 0; start <= name.size();) {
        size_t slash = std::min(name.find('/', start), name.size());
        path = in_folder(path, name.substr(start, slash - start));
        start = slash + 1;
    }
    return path;
}

// The folders a kit file lies in, made when missing; made gets each one made.
static bool make_parents(const std::string &folder, const std::string &name, std::vector<std::string> &made,
                         std::string &problem)
{
    // Each prefix before a slash, shortest first: "pictures", then "pictures/screens". Existing
    // folders are skipped; a missing one is made and recorded, and anything else fails.
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
        std::string parent = kit_path(folder, name.substr(0, slash));
        PathKind kind = path_kind(parent);
        if (kind == PATH_FOLDER)
            continue;
        if (kind != PATH_MISSING || !make_folder(parent)) {
            problem = parent + ": " + (kind == PATH_MISSING ? "cannot be made" : "not a folder");
            return false;
        }
        made.push_back(parent);
    }
    return true;
}

bool write_kit(const std::string &folder, const std::vector<KitFile> &files, bool replace, std::string &problem)
{
    // Three cases: something other than a folder is refused, an existing folder is filled in
    // place, and a missing one is built beside it.
    PathKind kind = path_kind(folder);
    if (kind == PATH_OTHER) {
        problem = folder + ": not a folder";
        return false;
    }
    if (kind == PATH_FOLDER) {
        // In this branch a failure leaves the files and folders already written in place; made is
        // not used for removal here.
        if (!replace && !folder_is_empty(folder)) {
            problem = folder + ": holds files already (--force replaces the kit's own files and keeps the rest)";
            return false;
        }
        std::vector<std::string> made;
        for (const KitFile &file : files)
            if (!make_parents(folder, file.name, made, problem) ||
                !write_output_file(kit_path(folder, file.name), file.bytes.data(), file.bytes.size(), replace,
                                   problem))
                return false;
        return true;
    }
    // A new folder: filled under a name of its own, then given its name, so
    // that no half kit ever has it.
    std::string temporary;
    // temporary receives the name of the new folder made beside the target.
    IoOutcome outcome = make_folder_beside(folder, temporary);
    if (!outcome.ok) {
        problem = outcome.message;
        return false;
    }
    std::vector<std::string> made, written;
    bool ok = true;
    for (const KitFile &file : files) {
        // replace is false, as the temporary folder is new.
        ok = make_parents(temporary, file.name, made, problem) &&
             write_output_file(kit_path(temporary, file.name), file.bytes.data(), file.bytes.size(), false, problem);
        if (!ok)
            break;
        // Each written path is recorded so it can be removed if a later step fails.
        written.push_back(kit_path(temporary, file.name));
    }
    if (ok) {
        outcome = move_folder(temporary, folder);
        if (outcome.ok)
            return true;
        problem = outcome.message;
    }
    // Removes in reverse order, files before folders, and folders latest made first, so each is
    // empty by the time it is removed; the temporary folder goes last.
    for (auto path = written.rbegin(); path != written.rend(); ++path)
        remove_path(*path);
    for (auto path = made.rbegin(); path != made.rend(); ++path)
        remove_path(*path);
    remove_path(temporary);
    return false;
}
