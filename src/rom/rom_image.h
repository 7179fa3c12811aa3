// The image of megaman3.nes held whole in memory, its load and save, and the
// fixed table that places each level's bank and CHR window inside it.
//
// File layout, index = file offset:
//   0x00000..0x0000F  iNES header, never read or changed
//   0x00010..0x4000F  PRG: 32 banks of 8 KiB, level banks (level_bank.h)
//   0x40010..0x6000F  CHR: 32 pages of 4 KiB, the CHR window (caches.h)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "io/save.h"

constexpr int ROM_IMAGE_SIZE = 0x60010;
constexpr int PRG_START = 0x10;
constexpr int CHR_WINDOW_SIZE = 0x1000;
constexpr int CHR_WINDOW_LOWEST = 0x40010;
constexpr int CHR_WINDOW_HIGHEST = 0x5F010;
constexpr int CHR_PAGE_COUNT = (ROM_IMAGE_SIZE - CHR_WINDOW_LOWEST) / CHR_WINDOW_SIZE;   // 32
constexpr int LEVEL_COUNT = 19;

constexpr const char *ROM_FILE_NAME = "megaman3.nes";
constexpr const char *BACKUP_FOLDER_NAME = "megaman3.nes.backups";
constexpr const char *RESCUE_FILE_NAME = "megaman3.nes.rescue";

struct RomImage {
    uint8_t bytes[ROM_IMAGE_SIZE];
};

struct LevelEntry {
    int32_t data_offset;  // bank offset within PRG
    int32_t chr_offset;   // file offset of the level's CHR window
};

extern RomImage rom;
extern const LevelEntry level_table[LEVEL_COUNT];

int load_rom();
// Reads up to ROM_IMAGE_SIZE bytes of megaman3.nes over the image (a short
// file replaces only the leading part). Never waits on the file: anything but
// a regular file fails. 0 on success, 1 when the file cannot be opened or
// read, else the failed close's result; on failure the image is unchanged.

std::vector<std::string> prepare_rom_saving();
// Done once at start-up: what saving needs that would allocate later (the
// user's folder for before-save copies, ~/.local/share/quorvik/before-save
// under the home folder of the user database, not $HOME), and the removal
// of temporaries left by killed runs (only those of a process that is gone
// and that no one holds locked). Returns the whole copies left by an
// unfinished save, in megaman3.nes.backups or in that folder: kept.

SaveReport write_rom();
// Writes the whole image over megaman3.nes (through a symbolic link, over its
// target). Before the first save of a run the file as it stands is copied to
// a new file in megaman3.nes.backups; when that cannot be done the save goes
// on and the report says so. The new image is written beside the file
// and renamed into place where the result is the same file to everyone (one
// link, same mode, owner and group, no access list, a folder that takes new
// files and has room for them); otherwise the file is rewritten in place,
// but only after a whole copy of it is on disk (the run's backup, else
// megaman3.nes.backups/megaman3.nes.before-save.YYYYMMDD-HHMMSS, else the
// same name in ~/.local/share/quorvik/before-save, a folder of the user's
// own made with mode 0700; written under a temporary name and renamed once
// whole and flushed), and a rewrite that fails is undone from that copy.
// Without prepare_rom_saving there is no such folder, and a save that needs
// it is refused. The report gives what happened, the failing call and its
// reason. No new file has more access than the image (an inherited access
// list is dropped). Allocates nothing.

SaveOutlook rom_save_outlook();
// Whether write_rom would be refused megaman3.nes as it stands, and why
// (save_outlook); writes nothing.

bool rom_differs_from_disk();
// The image differs from the bytes last loaded or saved, or a failed rewrite
// in place may have damaged the file since.

const char *rescue_rom();
// Writes the image to a new file, never over an existing one: the first free
// name of megaman3.nes.rescue, megaman3.nes.rescue.1, ... here, else
// megaman3.nes.rescue-XXXXXX (mode 0600) in the system's temporary folder.
// Returns the path written, or null when both fail.

