#include "rom/rom_image.h"

#include <cstdio>
#include <cstring>
#include <string>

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
    unsigned mode;
    int result = load_file(ROM_FILE_NAME, rom.bytes, ROM_IMAGE_SIZE, &mode);
    if (result == 0) {
        synced = rom;
        synced_mode = mode;
        disk_damaged = false;
    }
    return result;
}

void prepare_saving()
{
    char home[SAVE_PATH_SIZE];
    names.fallback_folder = nullptr;
    if (user_home(home, sizeof home)
        && (size_t)snprintf(fallback_folder, sizeof fallback_folder, "%s/%s", strcmp(home, "/") == 0 ? "" : home,
                            COPY_FOLDER_IN_HOME) < sizeof fallback_folder)
        names.fallback_folder = fallback_folder;
    for (const std::string &copy : prepare_save(work, names))
        fprintf(stderr, "%s holds %s as it stood before a save that did not finish: see README.TXT\n", copy.c_str(),
                ROM_FILE_NAME);
}

int save_rom()
{
    // Two reasons may be shown in one message.
    static char first[SAVE_PATH_SIZE], second[SAVE_PATH_SIZE];
    SaveReport report = save_file(work, names, rom.bytes, ROM_IMAGE_SIZE);
    if (report.no_backup)
        fprintf(stderr, "No backup of %s was kept (%s)\n", ROM_FILE_NAME,
                io_reason(report.backup_failure, first, sizeof first));
    if (report.no_room)
        fprintf(stderr, "No room for a new file beside %s (%s): it is rewritten in place\n", ROM_FILE_NAME,
                io_reason(report.room_failure, first, sizeof first));
    const char *why = io_reason(report.failure, first, sizeof first);
    switch (report.result) {
    case SAVE_DONE:
        synced = rom;
        synced_mode = report.mode;
        disk_damaged = false;
        return 0;
    case SAVE_NOT_SAVED: fprintf(stderr, "%s was not saved (%s)\n", ROM_FILE_NAME, why); break;
    case SAVE_NO_COPY:
        fprintf(stderr, "%s was not saved: no copy of it could be made before rewriting it in place (%s)\n",
                ROM_FILE_NAME, why);
        break;
    case SAVE_PUT_BACK:
        fprintf(stderr, "Rewriting %s in place failed (%s); it was put back as it was before the save\n",
                ROM_FILE_NAME, why);
        break;
    case SAVE_DAMAGED:
        fprintf(stderr,
                "Rewriting %s in place failed (%s), and so did putting it back (%s): %s is damaged;"
                " its last good state is in %s\n",
                ROM_FILE_NAME, why, io_reason(report.put_back_failure, second, sizeof second), report.path,
                report.copy_path);
        disk_damaged = true;
        break;
    }
    return 1;
}

bool rom_differs_from_disk()
{
    return disk_damaged || memcmp(rom.bytes, synced.bytes, ROM_IMAGE_SIZE) != 0;
}

const char *rescue_rom()
{
    return rescue_file(work, names, rom.bytes, ROM_IMAGE_SIZE, synced_mode);
}
