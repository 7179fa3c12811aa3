// The steps of a save (save_system.h) with Windows' means:
// - the read-only attribute refuses the save, as write protection does;
// - the rename way is ReplaceFileW, which gives the new file the old one's
//   security descriptor, attributes and streams; where it cannot replace,
//   the file is rewritten in place after a whole copy, as for a file with
//   more than one name (nNumberOfLinks);
// - every new file is flushed (FlushFileBuffers) before it is moved, and
//   moved write-through (MOVEFILE_WRITE_THROUGH).
// A new file takes the access its folder gives new files; the image keeps
// its own. Paths pass through SaveWork and fixed buffers: nothing allocates.
#include "io/save_system.h"

#include "io/windows_files.h"

#include <shlobj.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

constexpr unsigned WINDOWS_MODE = 0666;   // what a writable file is, in POSIX's words

// A file's index on its volume, as one number.
static uint64_t index_of(const FileIdentity &identity)
{
    return (uint64_t)identity.high << 32 | identity.low;
}

// Opens path, keeping it only when it is a file on a disk (never a folder,
// device or pipe). INVALID_HANDLE_VALUE otherwise.
static HANDLE open_regular(const char *path, DWORD access, FileIdentity *identity, DWORD *links)
{
    HANDLE file = open_file(path, access, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (file == INVALID_HANDLE_VALUE)
        return file;
    FileIdentity own;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info)
        || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(file);
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    file_identity(file, identity ? *identity : own, links);
    return file;
}

static DWORD attributes_of(const char *path)
{
    WideName wide;
    return to_wide(path, wide) ? GetFileAttributesW(wide.text) : INVALID_FILE_ATTRIBUTES;
}

int load_file(const char *path, uint8_t *bytes, size_t size, unsigned *mode, size_t *length)
{
    HANDLE file = open_regular(path, GENERIC_READ, nullptr, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    // A read error (a failing disk) is a failure, not an empty file.
    size_t total = 0;
    bool read_failed = false;
    while (total < size) {
        DWORD n = 0;
        if (!ReadFile(file, bytes + total, (DWORD)std::min<size_t>(size - total, 1u << 30), &n, nullptr)) {
            read_failed = true;
            break;
        }
        if (n == 0)
            break;
        total += n;
    }
    bool closed = CloseHandle(file);
    if (read_failed)
        return 1;
    if (!closed)
        return -1;
    DWORD attributes = attributes_of(path);
    *mode = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : WINDOWS_MODE;
    *length = total;
    return 0;
}

static bool make_folder_named(const char *path)
{
    WideName wide;
    return to_wide(path, wide) && (CreateDirectoryW(wide.text, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
}

// The backups folder, made first when make is set (made then tells whether
// it was made now).
static bool open_backups_folder(const char *name, bool make, bool *made, IoFailure &failure)
{
    *made = false;
    DWORD attributes = attributes_of(name);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (!make || (GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND))
            return fail_windows(failure, "GetFileAttributes");
        WideName wide;
        if (!to_wide(name, wide) || !CreateDirectoryW(wide.text, nullptr)) {
            if (GetLastError() != ERROR_ALREADY_EXISTS)
                return fail_windows(failure, "CreateDirectory");
        } else {
            *made = true;
        }
        attributes = attributes_of(name);
    }
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(ERROR_DIRECTORY);
        return fail_windows(failure, "CreateDirectory");
    }
    return true;
}

static bool is_absolute(const char *path)
{
    return path && ((((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':'
                     && (path[2] == '/' || path[2] == '\\'))
                    || ((path[0] == '/' || path[0] == '\\') && (path[1] == '/' || path[1] == '\\')));
}

// The fallback folder for copies, first made with the folders missing on its
// way when make is set. A link or junction there is not followed.
static bool open_fallback_folder(const char *path, bool make, IoFailure &failure)
{
    if (!is_absolute(path))
        return refuse(failure, "no folder of the user's own for a copy");
    if (make) {
        char part[SAVE_PATH_SIZE];
        size_t length = strlen(path);
        if (length >= sizeof part) {
            failure = {"CreateDirectory", ENAMETOOLONG, nullptr};
            return false;
        }
        for (size_t end = 3; end <= length; end++) {
            if (end < length && path[end] != '/' && path[end] != '\\')
                continue;
            memcpy(part, path, end);
            part[end] = 0;
            if (!make_folder_named(part))
                return fail_windows(failure, "CreateDirectory");
        }
    }
    DWORD attributes = attributes_of(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return fail_windows(failure, "GetFileAttributes");
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return refuse(failure, "the folder for copies is a symbolic link: not used");
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(ERROR_DIRECTORY);
        return fail_windows(failure, "CreateDirectory");
    }
    return true;
}

// Opens the file again, only while it is still the file image.
static HANDLE reopen_file(Save &s, const char *path, const FileState &image, DWORD access)
{
    FileIdentity now;
    HANDLE file = open_regular(path, access, &now, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return fail_windows(s.failure, "CreateFile"), INVALID_HANDLE_VALUE;
    if (now.volume != image.device || index_of(now) != image.index) {
        CloseHandle(file);
        refuse(s.failure, "the file was replaced during the save");
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

// Copies the file as it stands (still the file image) into folder as
// <stem>.YYYYMMDD-HHMMSS (a counter added on a clash), by way of a temporary
// of prefix moved into place once whole and flushed. Nothing there is ever
// replaced. The copy's path is left in copy_path.
static bool copy_into(Save &s, const char *folder, const char *path, const FileState &image, const char *stem,
                      const char *prefix)
{
    SaveWork &w = s.work;
    HANDLE source = reopen_file(s, path, image, GENERIC_READ);
    if (source == INVALID_HANDLE_VALUE)
        return false;
    bool ok = copy_name(w, stem, s.failure);
    const Content content = {nullptr, 0, source, w.buffer, sizeof w.buffer};
    ok = ok && write_new_file(folder, prefix, content, w.temporary, sizeof w.temporary, s.failure) == NEW_FILE_WRITTEN;
    ok = ok && publish_under_free_name(folder, w.temporary, w.stamp, w.published, sizeof w.published, s.failure);
    ok = ok && ((size_t)snprintf(w.copy_path, sizeof w.copy_path, "%s\\%s", folder, w.published) < sizeof w.copy_path
                || (s.failure = {"CreateFile", ENAMETOOLONG, nullptr}, false));
    CloseHandle(source);
    return ok;
}

static void remove_folder(const char *path)
{
    WideName wide;
    if (to_wide(path, wide))
        RemoveDirectoryW(wide.text);
}

void remove_file(const char *path)
{
    WideName wide;
    if (to_wide(path, wide))
        DeleteFileW(wide.text);
}

bool copy_into_backups(Save &s, const char *path, const FileState &image, const char *stem)
{
    const char *backups = s.names.backups;
    bool made_folder;
    if (!open_backups_folder(backups, true, &made_folder, s.failure))
        return false;
    make_prefix(s.work, s.names.file);
    bool ok = copy_into(s, backups, path, image, stem, s.work.prefix);
    if (!ok && made_folder)
        remove_folder(backups);   // empty: a folder this save made for nothing
    return ok;
}

bool link_copy(Save &s, const char *stem)
{
    SaveWork &w = s.work;
    const char *name = split_path(w, w.copy_path);
    bool ok = copy_name(w, stem, s.failure)
              && link_under_free_name(w.folder_path, name, w.stamp, w.published, sizeof w.published, s.failure);
    if (ok && (size_t)snprintf(w.copy_path, sizeof w.copy_path, "%s\\%s", w.folder_path, w.published)
                  >= sizeof w.copy_path) {
        ok = false;
        s.failure = {"CreateHardLink", ENAMETOOLONG, nullptr};
    }
    return ok;
}

bool copy_into_fallback(Save &s, const char *path, const FileState &image)
{
    if (!open_fallback_folder(s.names.fallback_folder, true, s.failure))
        return false;
    make_prefix(s.work, s.names.copy_stem);
    return copy_into(s, s.names.fallback_folder, path, image, s.names.copy_stem, s.work.prefix);
}

static bool to_start(HANDLE file, IoFailure &failure)
{
    LARGE_INTEGER zero = {};
    return SetFilePointerEx(file, zero, nullptr, FILE_BEGIN) || fail_windows(failure, "SetFilePointerEx");
}

Rewrite rewrite_in_place(Save &s, const char *path, const FileState &image)
{
    HANDLE file = reopen_file(s, path, image, GENERIC_WRITE);
    if (file == INVALID_HANDLE_VALUE)
        return REWRITE_NOT_BEGUN;
    bool ok = to_start(file, s.failure) && write_all(file, s.data, s.size, s.failure)
              && (SetEndOfFile(file) || fail_windows(s.failure, "SetEndOfFile"))
              && (FlushFileBuffers(file) || fail_windows(s.failure, "FlushFileBuffers"));
    if (!CloseHandle(file) && ok)
        ok = fail_windows(s.failure, "CloseHandle");
    return ok ? REWRITTEN : REWRITE_FAILED;
}

bool put_back(Save &s, const char *path, const FileState &image)
{
    HANDLE copy = open_file(s.work.copy_path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (copy == INVALID_HANDLE_VALUE)
        return fail_windows(s.failure, "CreateFile");
    HANDLE file = reopen_file(s, path, image, GENERIC_WRITE);
    bool ok = file != INVALID_HANDLE_VALUE;
    ok = ok && to_start(file, s.failure);
    ok = ok && copy_all(copy, file, s.work.buffer, sizeof s.work.buffer, s.failure);
    ok = ok && (SetEndOfFile(file) || fail_windows(s.failure, "SetEndOfFile"));
    ok = ok && (FlushFileBuffers(file) || fail_windows(s.failure, "FlushFileBuffers"));
    if (file != INVALID_HANDLE_VALUE && !CloseHandle(file) && ok)
        ok = fail_windows(s.failure, "CloseHandle");
    CloseHandle(copy);
    return ok;
}

// path_a, path_b: folder/a and folder/b in the wide buffers, for one call.
static bool wide_pair(const char *folder, const char *a, const char *b, WideName &wide_a, WideName &wide_b)
{
    char joined[SAVE_PATH_SIZE];
    return join_path(folder, a, joined, sizeof joined) && to_wide(joined, wide_a)
           && join_path(folder, b, joined, sizeof joined) && to_wide(joined, wide_b);
}

// ReplaceFileW keeps what the file was to everyone (its security
// descriptor, attributes and streams); the old file is kept under a second
// temporary name until the new one has its name, so that no failure on the
// way leaves the name empty. A new file is simply moved into place.
SaveWay replace_by_rename(Save &s, const char *path, const FileState *image)
{
    SaveWork &w = s.work;
    const char *name = split_path(w, path);
    make_prefix(w, name);
    const Content content = {s.data, s.size, INVALID_HANDLE_VALUE, nullptr, 0};
    switch (write_new_file(w.folder_path, w.prefix, content, w.temporary, sizeof w.temporary, s.failure)) {
    case NEW_FILE_NOT_MADE: return io_out_of_space(s.failure) ? RENAME_NO_SPACE : RENAME_NOT_POSSIBLE;
    case NEW_FILE_FAILED: return io_out_of_space(s.failure) ? RENAME_NO_SPACE : NOT_SAVED;
    case NEW_FILE_WRITTEN: break;
    }
    if (!image)
        return publish(w.folder_path, w.temporary, name, true, s.failure) ? SAVED : NOT_SAVED;

    // The old file's name while it is replaced: one more temporary name.
    snprintf(w.published, sizeof w.published, "%s.%lu-old", w.prefix, (unsigned long)GetCurrentProcessId());
    static WideName wide_file, wide_new, wide_old;   // 24 KB: off the stack
    char joined[SAVE_PATH_SIZE];
    if (!join_path(w.folder_path, name, joined, sizeof joined) || !to_wide(joined, wide_file)
        || !wide_pair(w.folder_path, w.temporary, w.published, wide_new, wide_old)) {
        fail_windows(s.failure, "ReplaceFile");
        DeleteFileW(wide_new.text);
        return NOT_SAVED;
    }
    DeleteFileW(wide_old.text);   // a dead run's, of this process number
    if (ReplaceFileW(wide_file.text, wide_new.text, wide_old.text, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                     nullptr)) {
        DeleteFileW(wide_old.text);
        // ReplaceFileW does not write through: the file's own flush makes
        // its new contents and name lasting.
        HANDLE file = open_file(path, GENERIC_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
        if (file != INVALID_HANDLE_VALUE) {
            FlushFileBuffers(file);
            CloseHandle(file);
        }
        return SAVED;
    }
    DWORD error = GetLastError();
    IoFailure failure;
    fail_windows(failure, "ReplaceFile");
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
        // The old file already bears the second name: give it its own back.
        MoveFileExW(wide_old.text, wide_file.text, MOVEFILE_WRITE_THROUGH);
    }
    DeleteFileW(wide_new.text);
    s.failure = failure;
    // Where the file is as it was, it can still be rewritten in place.
    return attributes_of(path) == INVALID_FILE_ATTRIBUTES ? NOT_SAVED : RENAME_NOT_POSSIBLE;
}

unsigned new_file_permissions()
{
    return WINDOWS_MODE;
}

// Windows' symbolic links are followed by the calls themselves.
const char *file_to_save(Save &s)
{
    return s.names.file;
}

FileCheck check_file(Save &s, const char *path, FileState &state)
{
    DWORD attributes = attributes_of(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return FILE_MISSING;
        return fail_windows(s.failure, "GetFileAttributes"), FILE_REFUSED;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return refuse(s.failure, "not a regular file"), FILE_REFUSED;
    // A read-only file is not saved at all: its protection is the user's
    // word, not to be got round by a replacement; nor by an administrator's
    // rights, which open it for writing where the system would not.
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        SetLastError(ERROR_ACCESS_DENIED);
        return fail_windows(s.failure, "CreateFile"), FILE_REFUSED;
    }
    FileIdentity identity;
    DWORD links = 1;
    HANDLE file = open_regular(path, GENERIC_READ | GENERIC_WRITE, &identity, &links);
    if (file == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_INVALID_PARAMETER)
            return refuse(s.failure, "not a regular file"), FILE_REFUSED;
        return fail_windows(s.failure, "CreateFile"), FILE_REFUSED;
    }
    CloseHandle(file);   // each step opens it again, checking it is still this file
    // Other names of the file (hard links) would keep the old file after a
    // replacement; what else the file is to others, ReplaceFileW carries.
    state = {identity.volume, index_of(identity), WINDOWS_MODE, 0, 0, false, links == 1};
    return FILE_WRITABLE;
}

SaveBar refusal_cause(const char *path, const IoFailure &failure)
{
    DWORD attributes = attributes_of(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)
        && (attributes & FILE_ATTRIBUTE_READONLY))
        return SAVE_BAR_READ_ONLY;
    if (failure.error == EROFS)
        return SAVE_BAR_READ_ONLY_DISK;
    // Denied by the file's security settings, which its owner sets.
    if (failure.error == EACCES)
        return SAVE_BAR_OWNER;
    return SAVE_BAR_OTHER;
}

const char *rescue_in_temporary_folder(Save &s)
{
    wchar_t folder[MAX_PATH + 1];
    char folder_utf8[SAVE_PATH_SIZE];
    DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH || !to_utf8(folder, folder_utf8, sizeof folder_utf8))
        return nullptr;
    size_t end = strlen(folder_utf8);
    while (end > 0 && (folder_utf8[end - 1] == '\\' || folder_utf8[end - 1] == '/'))
        folder_utf8[--end] = 0;
    static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned seed = (unsigned)GetTickCount() ^ ((unsigned)GetCurrentProcessId() << 16);
    for (int tries = 0; tries < 100; tries++) {
        char suffix[7];
        for (int i = 0; i < 6; i++) {
            seed = seed * 1103515245u + 12345u;
            suffix[i] = LETTERS[(seed >> 16) % (sizeof LETTERS - 1)];
        }
        suffix[6] = 0;
        if ((size_t)snprintf(s.work.rescue_path, sizeof s.work.rescue_path, "%s\\%s-%s", folder_utf8, s.names.rescue,
                             suffix) >= sizeof s.work.rescue_path)
            return nullptr;
        WideName wide;
        if (!to_wide(s.work.rescue_path, wide))
            return nullptr;
        HANDLE file = CreateFileW(wide.text, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS)
                continue;
            return nullptr;
        }
        bool ok = write_all(file, s.data, s.size, s.failure) && FlushFileBuffers(file);
        ok = CloseHandle(file) && ok;
        if (!ok) {
            DeleteFileW(wide.text);
            return nullptr;
        }
        return s.work.rescue_path;
    }
    return nullptr;
}

bool rescue_here(Save &s, unsigned)
{
    SaveWork &work = s.work;
    const Content content = {s.data, s.size, INVALID_HANDLE_VALUE, nullptr, 0};
    return write_new_file(".", work.prefix, content, work.temporary, sizeof work.temporary, s.failure)
               == NEW_FILE_WRITTEN
           && publish_under_free_name(".", work.temporary, s.names.rescue, work.published, sizeof work.published,
                                      s.failure);
}

void remove_stale(const char *folder, const char *prefix)
{
    remove_stale_temporaries(folder ? folder : ".", prefix);
}

void find_copies(SaveWork &work, const SaveNames &names, bool fallback, std::vector<std::string> &copies)
{
    IoFailure failure;
    bool made;
    const char *folder = fallback ? names.fallback_folder : names.backups;
    if (fallback ? !open_fallback_folder(folder, false, failure) : !open_backups_folder(folder, false, &made, failure))
        return;
    remove_stale_temporaries(folder, work.prefix);
    char pattern[SAVE_PATH_SIZE], name[SAVE_PATH_SIZE];
    WideName wide;
    if ((size_t)snprintf(name, sizeof name, "%s.*", names.copy_stem) >= sizeof name
        || !join_path(folder, name, pattern, sizeof pattern) || !to_wide(pattern, wide))
        return;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(wide.text, &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    size_t first = copies.size();
    do {
        if (to_utf8(found.cFileName, name, sizeof name) && is_copy_name(name, names.copy_stem))
            copies.push_back(std::string(folder) + "\\" + name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(copies.begin() + (long)first, copies.end());
}

bool user_home(char *path, size_t size)
{
    // The profile folder the system keeps for this user, not %USERPROFILE%,
    // which anyone starting the process can set; with "/" between its parts.
    wchar_t folder[MAX_PATH];
    if (SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK
        || !to_utf8(folder, path, size) || !is_absolute(path))
        return false;
    for (char *c = path; *c; c++)
        if (*c == '\\')
            *c = '/';
    return true;
}
