// The steps of a save as each system takes them (posix_save.cpp,
// windows_save.cpp). Which steps a save takes, in what order, and what it
// reports is save.cpp's alone. Not for use outside io.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "io/save.h"

// One save under way: what it writes, where, and why its last step failed.
struct Save {
    SaveWork &work;
    const SaveNames &names;
    const uint8_t *data;
    size_t size;
    IoFailure failure;
};

// The file as the save found it: which file it is, and what a new file put
// in its place would have to carry to be the same file to everyone.
struct FileState {
    uint64_t device, index;   // device and inode; on Windows volume serial and file index
    unsigned mode;            // its permission bits (Windows: 0666, as a file that is not read-only)
    unsigned owner, group;    // unused on Windows
    bool access_list;         // it has an access control list (unused on Windows)
    bool renamable;           // a new file put in its place shows nobody a difference
};

enum FileCheck { FILE_MISSING, FILE_WRITABLE, FILE_REFUSED };

enum SaveWay { SAVED, NOT_SAVED, RENAME_NOT_POSSIBLE, RENAME_NO_SPACE };

// Alike on every system (save_system.cpp).

bool refuse(IoFailure &failure, const char *text);
// Sets failure to a reason in words; false.

void make_prefix(SaveWork &work, const char *name);
// The temporaries' prefix of name, "<name>.saving", into work.prefix.

const char *split_path(SaveWork &work, const char *path);
// The folder path lies in into work.folder_path ("." for none); returns
// path's own name.

bool copy_name(SaveWork &work, const char *stem, IoFailure &failure);
// "<stem>.YYYYMMDD-HHMMSS" of the local time now, into work.stamp.

bool is_copy_name(const char *name, const char *stem);
// name is one copy_name gives stem ("<stem>.<digit>...", not a temporary).

// Each system's own steps.

const char *file_to_save(Save &s);
// The file the save writes: names.file, or through a symbolic link its
// target (in work.target_path). Null, with the failure, when it cannot be
// told.

FileCheck check_file(Save &s, const char *path, FileState &state);
// FILE_WRITABLE: path is a regular file this process may write, described
// in state. FILE_REFUSED (with the failure): it is not one, or it is
// write-protected.

SaveBar refusal_cause(const char *path, const IoFailure &failure);
// Why check_file refused path with failure: write protection, a read-only
// disk, another user's file, or SAVE_BAR_OTHER.

unsigned new_file_permissions();
// The permission bits a file the user creates gets.

bool copy_into_backups(Save &s, const char *path, const FileState &image, const char *stem);
// A whole copy of the file (still the file image) in the backups folder as
// <stem>.YYYYMMDD-HHMMSS[.N], made when missing (and removed again when it
// took nothing); its path left in work.copy_path.

bool link_copy(Save &s, const char *stem);
// A second name for the whole copy in work.copy_path, <stem>.YYYYMMDD-HHMMSS
// [.N] in its folder, never over a file, the folder flushed; the new name's
// path then in work.copy_path. False where the file system gives no such
// name.

bool copy_into_fallback(Save &s, const char *path, const FileState &image);
// The same copy under the copy stem in the fallback folder (names has one),
// made with the folders on its way when missing; only the user's own.

SaveWay replace_by_rename(Save &s, const char *path, const FileState *image);
// The data in a new file beside path that takes its place once whole; with
// image (an existing file), the new file carries its mode, owner and group.

enum Rewrite { REWRITTEN, REWRITE_NOT_BEGUN, REWRITE_FAILED };

Rewrite rewrite_in_place(Save &s, const char *path, const FileState &image);
// The data over the file from its start, cut to its size, flushed; only
// while path is still the file image. NOT_BEGUN: the file could not be
// opened as that file, and nothing was written.

bool put_back(Save &s, const char *path, const FileState &image);
// The bytes of work.copy_path over the file image again, flushed.

void remove_file(const char *path);

void remove_stale(const char *folder, const char *prefix);
// Removes the temporaries of prefix left in folder (null: the working
// folder) by runs that were killed, where provably no run is writing them.

void find_copies(SaveWork &work, const SaveNames &names, bool fallback, std::vector<std::string> &copies);
// In the backups (or the fallback) folder, where a save would use it: removes
// work.prefix's stale temporaries and adds the copies, sorted, to copies.

bool rescue_here(Save &s, unsigned mode);
// The data under the rescue name's first free name (then .1, ...) here, in
// work.published; readable by no one the file of mode was not readable by.

const char *rescue_in_temporary_folder(Save &s);
// The data under a new name <rescue>-XXXXXX (mode 0600) in the system's
// temporary folder, never through an existing file. The path, or null.
