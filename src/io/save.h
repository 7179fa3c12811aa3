// Saving one file of the working folder so that no failure, kill or power
// cut loses its last good state: the ways of writing it (a new file renamed
// into place, or a rewrite in place after a whole copy), the backups folder
// beside it, the before-save copies, putting a failed rewrite back, and
// rescues. The file's names come from the caller; nothing here knows what
// the file holds. Nothing prints: a SaveReport says what happened and the
// caller words it. The calls of a save allocate nothing: every path is
// built in the caller's SaveWork.
//
// Names, for a file F, backups folder B, copy stem C and rescue R:
//   B/F.YYYYMMDD-HHMMSS[.N]   a backup, made before the first save of a run
//   B/C.YYYYMMDD-HHMMSS[.N]   a before-save copy; where B takes none, the
//                             same name in the fallback folder
//   R, R.1, R.2, ...          rescues
//   <name>.saving.PID-N       a temporary of F, R or C, renamed once whole
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "io/files.h"

struct SaveNames {
    const char *file;             // the file, in the working folder
    const char *backups;          // the backups folder beside it
    const char *copy_stem;        // before-save copies
    const char *rescue;           // rescues
    const char *fallback_folder;  // a folder of the user's own for a copy B cannot take (absolute), or null
                                  // where the user has no home folder
};

constexpr size_t SAVE_PATH_SIZE = 4096;
constexpr size_t SAVE_NAME_SIZE = 256;

// What a run's saves keep between them, and the buffers they work in.
struct SaveWork {
    bool backup_tried;   // this run's first save has made, or tried, its backup
    char target_path[SAVE_PATH_SIZE];   // a symbolic link's target
    char folder_path[SAVE_PATH_SIZE];   // the folder of the file written
    char prefix[SAVE_NAME_SIZE + 8];    // the temporaries' prefix, <name>.saving
    char temporary[SAVE_NAME_SIZE];
    char published[SAVE_NAME_SIZE];
    char stamp[SAVE_NAME_SIZE];
    char copy_path[SAVE_PATH_SIZE];     // the whole copy made before a rewrite in place
    char backup_path[SAVE_PATH_SIZE];   // the run's backup, once made
    char rescue_path[SAVE_PATH_SIZE];
    char reason[SAVE_PATH_SIZE];        // a failure's reason in words, where it names a file
    uint8_t buffer[0x10000];
};

enum SaveResult {
    SAVE_DONE,        // the file holds the data, on disk
    SAVE_NOT_SAVED,   // nothing was written (failure says why)
    SAVE_NO_COPY,     // a rewrite in place was needed and no copy could be made first: nothing written
    SAVE_PUT_BACK,    // the rewrite in place failed (failure) and the file was put back as it was
    SAVE_DAMAGED,     // so did putting it back (put_back_failure): the last good state is in copy_path
};

struct SaveReport {
    SaveResult result;
    IoFailure failure;
    IoFailure put_back_failure;
    bool no_backup;            // the run's first save kept no backup (backup_failure)
    IoFailure backup_failure;
    bool no_room;              // no room for a new file beside the file: a rewrite in place was begun (room_failure)
    IoFailure room_failure;
    unsigned mode;             // the file's permission bits, once saved
    const char *path;          // the file written: file, or its symbolic link's target
    const char *copy_path;     // SAVE_DAMAGED: the copy of the last good state
    const char *backup_path;   // the backup this save made (the run's first), or null
};

// What keeps a save from writing the file, as far as can be told without
// writing: SAVE_OPEN where nothing does (or the file is missing).
enum SaveBar {
    SAVE_OPEN,
    SAVE_BAR_READ_ONLY,        // the file is write-protected (its permission bits, Windows' Read-only attribute)
    SAVE_BAR_READ_ONLY_DISK,   // it lies on a disk or file system mounted read-only
    SAVE_BAR_OWNER,            // it is another user's, who lets nobody else write it
    SAVE_BAR_OTHER,            // something else (failure says what)
};

struct SaveOutlook {
    SaveBar bar;
    IoFailure failure;   // the refusal a save would report
};

int load_file(const char *path, uint8_t *bytes, size_t size, unsigned *mode, size_t *length);
// Reads up to size bytes of path over bytes (a short file replaces only the
// leading part). Never waits on the file: anything but a regular file
// fails. 0, with the file's permission bits in mode and the bytes read in
// length; 1 when the file cannot be opened or read; else the failed close's
// result.

std::vector<std::string> prepare_save(SaveWork &work, const SaveNames &names);
// Once at start-up: what saving needs that would allocate later, and the
// removal of temporaries left by killed runs (only those of a process that
// is gone and that no one holds locked) beside the file, beside its link's
// target, in the backups folder and in the fallback folder. Returns the
// paths of the before-save copies found in the backups and fallback
// folders, which are kept.

SaveReport save_file(SaveWork &work, const SaveNames &names, const uint8_t *data, size_t size);
// Writes data over the file (through a symbolic link, over its target).
// Before the first save of a run the file as it stands is copied to a new
// backup; when that cannot be done the save goes on (no_backup). The data
// is written beside the file and renamed into place where the result is the
// same file to everyone (one link, same mode, owner and group, no access
// list, a folder that takes new files and has room for them); otherwise the
// file is rewritten in place, but only after a whole copy of it is on disk
// under a before-save name, which prepare_save finds after a run killed
// meanwhile: the run's backup under a second name (a hard link), else a
// before-save copy in the backups folder, else in the fallback folder (made
// with mode 0700 where missing; refused when it is a symbolic link or not
// the user's). A copy is written under a temporary name, flushed, renamed
// when whole, and its folder flushed; its before-save name is removed once
// the rewrite is on disk, and a rewrite that fails is put back from it. No
// new file has more access than the file (an inherited access list is
// dropped). Allocates nothing.

SaveOutlook save_outlook(SaveWork &work, const SaveNames &names);
// Whether save_file would be refused the file as it stands, and why, found
// by the checks a save makes first; writes nothing.

const char *rescue_file(SaveWork &work, const SaveNames &names, const uint8_t *data, size_t size,
                        unsigned mode);
// Writes data to a new file, never over an existing one: the first free
// name of the rescue name, then .1, .2, ... here, else <rescue>-XXXXXX
// (mode 0600) in the system's temporary folder. Readable by no one the
// file of mode was not readable by. The path written, or null when both
// fail.

bool user_home(char *path, size_t size);
// The home folder of the user running this process, from the user database
// (not $HOME, which anyone starting the process can set): an absolute path.
// False when there is none usable. Allocates.
