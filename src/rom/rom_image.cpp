#include "rom/rom_image.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "io/host.h"
#include "io/save.h"

RomImage rom;

constexpr LevelEntry level_table[] = {
    {0x00000, 0x52010}, {0x02000, 0x51010}, {0x04000, 0x53010}, {0x06000, 0x54010},
    {0x08000, 0x56010}, {0x0A000, 0x50010}, {0x0C000, 0x55010}, {0x0E000, 0x57010},
    {0x10000, 0x52010}, {0x12000, 0x53010}, {0x14000, 0x55010}, {0x16000, 0x57010},
    {0x18000, 0x58010}, {0x1A000, 0x59010}, {0x1E000, 0x58010}, {0x22000, 0x59010},
    {0x1C000, 0x5C010}, {0x20000, 0x5E010}, {0x26000, 0x5D010},
};
static_assert(sizeof level_table / sizeof level_table[0] == LEVEL_COUNT);

// The image as it stands on disk after the last successful load or save:
// what a fatal exit compares against to know whether edits would be lost.
static RomImage synced;
static unsigned synced_mode = 0600;   // permission bits of the file last loaded or saved
// A rewrite in place that failed and could not be undone left the file part
// old, part new: then the image is not on disk, edited or not.
static bool disk_damaged;

// Where a before-save copy goes when the backups folder takes none: under
// the home folder of the user's entry in the user database, found at
// start-up (looking it up allocates).
constexpr const char *COPY_FOLDER_IN_HOME = ".local/share/quorvik/before-save";
constexpr const char *COPY_NAME = "megaman3.nes.before-save";
static char fallback_folder[SAVE_PATH_SIZE];
static SaveNames names = {ROM_FILE_NAME, BACKUP_FOLDER_NAME, COPY_NAME, RESCUE_FILE_NAME, nullptr};
static SaveWork work;

int load_rom()
{
    // The file is read over a copy of the image, which replaces it only when
    // the whole read succeeded: a read that fails part way leaves the edits
    // whole for the rescue of the fatal exit that follows.
    static RomImage loaded;
    loaded = rom;
    unsigned mode;
    size_t length;
    int result = load_file(ROM_FILE_NAME, loaded.bytes, ROM_IMAGE_SIZE, &mode, &length);
    if (result == 0) {
        rom = loaded;
        // A short file holds only the leading part: what the image keeps
        // beyond it is on disk nowhere, so that only zeros there count as
        // nothing to lose (as at start-up).
        synced = rom;
        memset(synced.bytes + length, 0, ROM_IMAGE_SIZE - length);
        synced_mode = mode;
        disk_damaged = false;
    }
    return result;
}

std::vector<std::string> prepare_rom_saving()
{
    char home[SAVE_PATH_SIZE];
    names.fallback_folder = nullptr;
    // In the system's own form ("\" on Windows), as messages name it.
    if (user_home(home, sizeof home)
        && (size_t)snprintf(fallback_folder, sizeof fallback_folder, "%s",
                            in_folder(home, COPY_FOLDER_IN_HOME).c_str()) < sizeof fallback_folder)
        names.fallback_folder = fallback_folder;
    return prepare_save(work, names);
}

SaveReport write_rom()
{
    SaveReport report = save_file(work, names, rom.bytes, ROM_IMAGE_SIZE);
    if (report.result == SAVE_DONE) {
        synced = rom;
        synced_mode = report.mode;
        disk_damaged = false;
    } else if (report.result == SAVE_DAMAGED) {
        disk_damaged = true;
    }
    return report;
}

SaveOutlook rom_save_outlook()
{
    return save_outlook(work, names);
}

bool rom_differs_from_disk()
{
    return disk_damaged || memcmp(rom.bytes, synced.bytes, ROM_IMAGE_SIZE) != 0;
}

const char *rescue_rom()
{
    return rescue_file(work, names, rom.bytes, ROM_IMAGE_SIZE, synced_mode);
}
