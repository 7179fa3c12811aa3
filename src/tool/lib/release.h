// quorvik-tool release: a hack put into the shape hack archives ask for. Its
// values: the checksums of the original and the patched image ("ROM / ISO
// information"), check's findings, what changed in each level counted in
// the editor's units, the room each changed level has left; and its files:
// the two patches (each verified), the change pictures and the changed
// screens alone. The command renders README.txt and index.html from the
// values and writes the kit (write_kit).
//
// The kit, in its folder:
//   NAME.bps, NAME.ips                  the patches, ORIGINAL -> HACK
//   README.txt, index.html              rendered by the command
//   pictures/level-NN.png               each changed level's change picture (change_pictures.h)
//   pictures/chr-NN.png                 each changed CHR page's
//   pictures/screens/level-NN-position-PP-before.png, ...-after.png
//                                       up to RELEASE_SCREENS changed screens a level, 256x256
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tool/lib/check.h"
#include "tool/lib/image.h"
#include "tool/lib/info.h"
#include "tool/lib/palette_file.h"
#include "tool/lib/usage.h"

constexpr int RELEASE_SCREENS = 4;   // changed screens shown alone, per level

// What an archive's "ROM / ISO information" gives of one image.
struct ImageChecksums {
    std::string file;   // its file name, without folders
    size_t size;
    Digests whole;
    size_t body_size;   // without the 16-byte iNES header
    Digests body;
};

ImageChecksums image_checksums(const std::string &file_name, const uint8_t *bytes, size_t size);

// What changed in a level, counted in the editor's units, each kind under
// the table diff names its bytes by.
enum ChangeKind {
    CHANGE_MAP_POSITIONS, CHANGE_MAP_CELLS, CHANGE_STRUCTURES, CHANGE_BLOCKS, CHANGE_TILES,
    CHANGE_PALETTE_COLOURS, CHANGE_SCREEN_COMMANDS, CHANGE_SPRITES_MOVED, CHANGE_SPRITES_ADDED,
    CHANGE_SPRITES_REMOVED, CHANGE_SPRITES_RETYPED, CHANGE_UNUSED_BYTES, CHANGE_KIND_COUNT
};

struct ChangeKindInfo {
    const char *one, *many;   // "map cell", "map cells"
    const char *table;        // "screen_layouts"
};
extern const ChangeKindInfo CHANGE_KINDS[CHANGE_KIND_COUNT];

struct LevelChange {
    int level;
    int counts[CHANGE_KIND_COUNT];
    std::vector<int> positions;   // map positions whose screens look different
    LevelUsage usage;             // the room left in the hack
};

std::string change_words(const LevelChange &change);
// "12 map cells, 2 structures, 1 sprite moved": the kinds that changed.

std::vector<LevelChange> level_changes(const RomImage &original, const RomImage &hack);
// The levels whose bank or CHR window differ, in level order; positions
// are filled by release_pictures.

struct PageChange {
    int page;
    int tiles;         // tiles that changed
    uint32_t levels;   // bit l: level l's start window is the page
};

std::vector<PageChange> changed_chr_pages(const RomImage &original, const RomImage &hack);

struct ReleaseReport {
    std::string name, title, date;       // date empty: none given
    ImageChecksums original, patched;
    std::vector<Finding> findings;        // check of the hack against the original
    long errors, warnings;
    std::vector<LevelChange> levels;
    std::vector<PageChange> chr_pages;
};

ReleaseReport release_report(const OpenedImage &original, const OpenedImage &hack);
// Everything but the names, which the caller sets.

struct KitFile {
    std::string name;             // within the kit's folder, parts joined by '/'
    std::vector<uint8_t> bytes;
};

bool release_patches(const OpenedImage &original, const OpenedImage &hack, const std::string &name,
                     std::vector<KitFile> &files, std::string &problem);
// NAME.bps and NAME.ips, each applied in memory to the original and
// compared with the hack: one that fails is never given.

bool release_pictures(const RomImage &original, const RomImage &hack, const NesColourTable &colours,
                      ReleaseReport &report, std::vector<KitFile> &files, std::string &problem);
// The pictures of the kit, in the order above; each level's positions set.

std::string level_picture_name(int level);
std::string chr_picture_name(int page);
std::string screen_picture_name(int level, int position, bool after);
// The pictures' names within the kit.

bool write_kit(const std::string &folder, const std::vector<KitFile> &files, bool replace, std::string &problem);
// The files into folder. A folder that does not exist is made beside it
// under a temporary name, filled, and moved into place whole. One that
// exists must be empty, unless replace: then the kit's own files are
// replaced (each written whole and renamed into place) and nothing else is
// touched. False with problem at a refusal or failure.
