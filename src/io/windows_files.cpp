// files.h on Windows, over the system's own calls (CreateFileW, ReadFile,
// WriteFile, FlushFileBuffers, MoveFileExW), and the atomic writer's parts
// of windows_files.h.
#include "io/windows_files.h"

#include "io/output_steps.h"

#include "io/temporary_names.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

// The same bound limits the tries of make_folder_beside.
constexpr int FREE_NAME_TRIES = 1000;   // base, base.1 .. base.999, and as many temporary names
// remove_stale_temporaries keeps any temporary written less than this long ago, even when its
// process looks gone.
constexpr ULONGLONG NEW_TEMPORARY = 2ULL * 10000000ULL;   // 2 s in FILETIME's 100 ns units
// Every handle from open_file lets others read, write and delete the file alongside it.
// write_new_file opens its temporaries with FILE_SHARE_READ only.
constexpr DWORD SHARED = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Windows' error codes and the errno each stands for, as the C runtime
// would give them, so that a reason reads the same on every system.
struct ErrorMeaning {
    DWORD error;
    int meaning;
};

constexpr ErrorMeaning ERROR_MEANINGS[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT},       {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_INVALID_DRIVE, ENOENT},        {ERROR_BAD_NETPATH, ENOENT},
    {ERROR_BAD_PATHNAME, ENOENT},         {ERROR_INVALID_NAME, ENOENT},
    {ERROR_ACCESS_DENIED, EACCES},        {ERROR_WRITE_PROTECT, EROFS},
    {ERROR_SHARING_VIOLATION, EBUSY},     {ERROR_LOCK_VIOLATION, EBUSY},
    {ERROR_FILE_EXISTS, EEXIST},          {ERROR_ALREADY_EXISTS, EEXIST},
    {ERROR_DISK_FULL, ENOSPC},            {ERROR_HANDLE_DISK_FULL, ENOSPC},
    {1295 /* ERROR_DISK_QUOTA_EXCEEDED */, ENOSPC},  {ERROR_FILE_TOO_LARGE, EFBIG},
    {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG}, {ERROR_BUFFER_OVERFLOW, ENAMETOOLONG},
    {ERROR_DIRECTORY, ENOTDIR},           {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
    {ERROR_NOT_SAME_DEVICE, EXDEV},       {ERROR_BROKEN_PIPE, EPIPE},
    {ERROR_NO_DATA, EPIPE},               {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},    {ERROR_OUTOFMEMORY, ENOMEM},
    {ERROR_INVALID_PARAMETER, EINVAL},    {ERROR_INVALID_HANDLE, EBADF},
    {ERROR_NO_UNICODE_TRANSLATION, EILSEQ},
};
// Adding or dropping a row fails to compile until this count is changed too.
static_assert(sizeof ERROR_MEANINGS / sizeof ERROR_MEANINGS[0] == 29, "one row per error code");

int errno_of(DWORD error)
{
    // Rows are searched in order and the first match wins. A code with no row reads as EIO.
    for (const ErrorMeaning &row : ERROR_MEANINGS)
        if (row.error == error)
            return row.meaning;
    return EIO;
}

bool fail_windows(IoFailure &failure, const char *call)
{
    // GetLastError is read here, before any later call can replace it.
    failure = {call, errno_of(GetLastError()), nullptr};
    return false;
}

bool to_wide(const char *name, WideName &wide)
{
    int length = (int)strlen(name);
    // An empty name is answered without converting, since a zero count from the conversion below
    // would be taken for a failure.
    if (length == 0) {
        wide.text[0] = 0;
        return true;
    }
    // The length is given, so the output is not terminated. One wide character is held back for
    // the terminator set after the conversion. MB_ERR_INVALID_CHARS makes any invalid UTF-8 fail.
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, length, wide.text, (int)WIDE_NAME_SIZE - 1);
    if (n <= 0) {
        // Both errno and the last error are set, so callers that use strerror(errno) and callers
        // that use fail_windows give the same reason. The two codes map back to ENAMETOOLONG and
        // EILSEQ in ERROR_MEANINGS.
        errno = GetLastError() == ERROR_INSUFFICIENT_BUFFER ? ENAMETOOLONG : EILSEQ;
        SetLastError(errno == ENAMETOOLONG ? ERROR_FILENAME_EXCED_RANGE : ERROR_NO_UNICODE_TRANSLATION);
        return false;
    }
    wide.text[n] = 0;
    return true;
}

bool to_utf8(const wchar_t *name, char *text, size_t size)
{
    // A length of -1 converts the terminator as well. The call fails, giving false, when text is
    // too small for the whole name.
    int n = WideCharToMultiByte(CP_UTF8, 0, name, -1, text, (int)size, nullptr, nullptr);
    return n > 0;
}

std::string utf8(const wchar_t *name)
{
    // The first call only measures, terminator included. A failed measure leaves a one-byte
    // buffer, which becomes the empty string.
    int n = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
    std::string text((size_t)(n > 0 ? n : 1), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, name, -1, &text[0], n, nullptr, nullptr);
    // The length is cut back to the first zero, which drops the terminator the conversion wrote.
    text.resize(strlen(text.c_str()));
    return text;
}

HANDLE open_file(const char *path, DWORD access, DWORD disposition, DWORD flags)
{
    WideName wide;
    if (!to_wide(path, wide))
        return INVALID_HANDLE_VALUE;
    return CreateFileW(wide.text, access, SHARED, nullptr, disposition, flags, nullptr);
}

bool file_identity(HANDLE file, FileIdentity &identity, DWORD *links)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info))
        return false;
    // A file is identified by its volume serial number and both halves of its file index. The link
    // count is given only when asked for.
    identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    if (links)
        *links = info.nNumberOfLinks;
    return true;
}

bool same_identity(const FileIdentity &a, const FileIdentity &b)
{
    return a.volume == b.volume && a.high == b.high && a.low == b.low;
}

bool join_path(const char *folder, const char *name, char *path, size_t size)
{
    int length = strcmp(folder, ".") == 0 ? snprintf(path, size, "%s", name)
                                          : snprintf(path, size, "%s\\%s", folder, name);
    return length >= 0 && (size_t)length < size;
}

static IoOutcome refused(std::string message)
{
    return {false, std::move(message)};
}

static std::string reason_now()
{
    return strerror(errno_of(GetLastError()));
}

IoOutcome read_input(const std::string &path, std::vector<uint8_t> &bytes, size_t limit)
{
    // A pipe or device is read until its writer closes it, as a file is read
    // to its end; only folders are refused (opened as folders so as to tell).
    bool standard_input = path == "-";
    const std::string name = standard_input ? "standard input" : shown_name(path);
    // GetStdHandle can give null when no standard input is attached, so the check below refuses
    // both null and INVALID_HANDLE_VALUE.
    HANDLE file = standard_input ? GetStdHandle(STD_INPUT_HANDLE)
                                 : open_file(path.c_str(), GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (file == INVALID_HANDLE_VALUE || file == nullptr)
        return refused(name + ": " + reason_now());
    auto done = [&](IoOutcome outcome) {
        if (!standard_input)
            CloseHandle(file);
        return outcome;
    };
    size_t known = 0;
    BY_HANDLE_FILE_INFORMATION info;
    // Only a disk file has a size known ahead. Pipes and devices start from zero known bytes, and
    // the buffer grows as they are read.
    if (GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info)) {
        if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            return done(refused(name + ": is a folder"));
        // The two 32-bit halves are joined: high 1 and low 0 give 4294967296.
        unsigned long long size = ((unsigned long long)info.nFileSizeHigh << 32) | info.nFileSizeLow;
        if (size > limit)
            return done(refused(name + ": " + std::to_string(size) + " bytes, more than the " + std::to_string(limit)
                                + " this tool reads"));
        known = (size_t)size;
    }
    bytes.clear();
    // The buffer starts at the known size, so a file that keeps its size is read without growing
    // the buffer.
    bytes.resize(known);
    size_t total = 0;
    // The size may change under us: read until end of file, within the limit.
    for (;;) {
        if (total == bytes.size()) {
            // At the limit, a one-byte probe tells a file of exactly limit bytes from a longer
            // one. With limit 10 and a 10-byte file, the probe reads nothing and the loop ends.
            if (bytes.size() >= limit) {
                uint8_t probe;
                DWORD more = 0;
                if (ReadFile(file, &probe, 1, &more, nullptr) && more > 0)
                    return done(
                        refused(name + ": more than the " + std::to_string(limit) + " bytes this tool reads"));
                break;
            }
            // The buffer grows by at most 64 KiB at a time and never past limit.
            bytes.resize(bytes.size() + std::min<size_t>(limit - bytes.size(), 0x10000));
        }
        DWORD n = 0;
        // Each read asks for at most 1 GiB, so the count fits in a DWORD.
        DWORD want = (DWORD)std::min<size_t>(bytes.size() - total, 1u << 30);
        if (!ReadFile(file, bytes.data() + total, want, &n, nullptr)) {
            // A pipe whose writer has gone has simply ended.
            if (GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_HANDLE_EOF)
                break;
            return done(refused(name + ": " + reason_now()));
        }
        if (n == 0)
            break;
        total += n;
    }
    // The buffer is cut to the bytes actually read, dropping any unused growth.
    bytes.resize(total);
    return done({});
}

bool write_all(HANDLE file, const uint8_t *data, size_t size, IoFailure &failure)
{
    while (size > 0) {
        DWORD n = 0;
        if (!WriteFile(file, data, (DWORD)std::min<size_t>(size, 1u << 30), &n, nullptr))
            return fail_windows(failure, "WriteFile");
        // WriteFile can succeed yet take no bytes, and this check keeps the loop from spinning
        // forever.
        if (n == 0) {   // a write that takes nothing: the disk is full
            failure = {"WriteFile", ENOSPC, nullptr};
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

bool copy_all(HANDLE from, HANDLE to, uint8_t *buffer, size_t size, IoFailure &failure)
{
    for (;;) {
        DWORD n = 0;
        // The copy goes from the current position of from to its end, one buffer at a time.
        if (!ReadFile(from, buffer, (DWORD)size, &n, nullptr))
            return fail_windows(failure, "ReadFile");
        if (n == 0)
            return true;
        if (!write_all(to, buffer, n, failure))
            return false;
    }
}

NewFile write_new_file(const char *folder, const char *prefix, const Content &content, char *name,
                       size_t name_size, IoFailure &failure)
{
    // The counter is shared by every call in the process, so each try gets a name not used before
    // in this run.
    static unsigned counter;
    char path[WIDE_NAME_SIZE];
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int tries = 0; tries < FREE_NAME_TRIES && file == INVALID_HANDLE_VALUE; tries++) {
        // With prefix "F.saving", process 40 and counter 3, the name is "F.saving.40-3". This is
        // the form temporary_owner reads back.
        int length = snprintf(name, name_size, "%s.%lu-%u", prefix, (unsigned long)GetCurrentProcessId(), ++counter);
        if (length < 0 || (size_t)length >= name_size || !join_path(folder, name, path, sizeof path)) {
            failure = {"CreateFile", ENAMETOOLONG, nullptr};
            return NEW_FILE_NOT_MADE;
        }
        // Open to no one else while it is written: a later run cannot remove
        // it until it is closed.
        WideName wide;
        if (!to_wide(path, wide))
            return fail_windows(failure, "CreateFile"), NEW_FILE_NOT_MADE;
        file = CreateFileW(wide.text, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
        // Only a name already taken moves on to the next counter. Any other error ends the tries
        // at once.
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            return fail_windows(failure, "CreateFile"), NEW_FILE_NOT_MADE;
    }
    if (file == INVALID_HANDLE_VALUE) {
        failure = {"CreateFile", EEXIST, nullptr};
        return NEW_FILE_NOT_MADE;
    }
    // A valid source handle is copied from. Otherwise the bytes of content.data are written.
    bool ok = content.source != INVALID_HANDLE_VALUE && content.source != nullptr
                  ? copy_all(content.source, file, content.buffer, content.buffer_size, failure)
                  : write_all(file, content.data, content.size, failure);
    // The flush puts the bytes on disk before publish can give the file its name.
    ok = ok && (FlushFileBuffers(file) || fail_windows(failure, "FlushFileBuffers"));
    // A failed close is reported only when nothing failed before, which keeps the first failure.
    if (!CloseHandle(file) && ok)
        ok = fail_windows(failure, "CloseHandle");
    if (!ok) {
        WideName wide;
        // A temporary that failed is deleted. NEW_FILE_FAILED tells this case apart from a file
        // never made.
        if (to_wide(path, wide))
            DeleteFileW(wide.text);
        return NEW_FILE_FAILED;
    }
    return NEW_FILE_WRITTEN;
}

static bool remove_file(const char *folder, const char *name)
{
    char path[WIDE_NAME_SIZE];
    WideName wide;
    return join_path(folder, name, path, sizeof path) && to_wide(path, wide) && DeleteFileW(wide.text);
}

// Moves temporary to name in folder, write-through, never over an existing
// file unless replace; or with link gives it name as a second name
// (CreateHardLinkW), temporary staying.
static bool move_in_folder(const char *folder, const char *temporary, const char *name, bool replace,
                           bool link = false)
{
    char from[WIDE_NAME_SIZE], to[WIDE_NAME_SIZE];
    if (!join_path(folder, temporary, from, sizeof from) || !join_path(folder, name, to, sizeof to)) {
        // This sets the code that fail_windows turns into ENAMETOOLONG.
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    static WideName wide_from, wide_to;   // 16 KB: off the stack
    // A move without replace fails when to exists, and take_free_name depends on that. A hard link
    // gives from a second name, and from stays.
    return to_wide(from, wide_from) && to_wide(to, wide_to)
           && (link ? CreateHardLinkW(wide_to.text, wide_from.text, nullptr)
                    : MoveFileExW(wide_from.text, wide_to.text,
                                  MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0)));
}

bool publish(const char *folder, const char *temporary, const char *name, bool replace, IoFailure &failure)
{
    if (!move_in_folder(folder, temporary, name, replace)) {
        // The failure is recorded before the temporary is removed, because DeleteFileW would
        // overwrite the last error.
        fail_windows(failure, "MoveFileEx");
        remove_file(folder, temporary);
        return false;
    }
    return true;
}

// Gives the file from in folder the first free name of base, base.1, ...
// (up to base.999): moved, or with link a second name of it; the name taken
// left in name. False with the last error set.
static bool take_free_name(const char *folder, const char *from, const char *base, char *name, size_t size,
                           bool link)
{
    for (int n = 0; n < FREE_NAME_TRIES; n++) {
        // With base "R", the tries are "R", "R.1", and so on up to "R.999".
        int length = n == 0 ? snprintf(name, size, "%s", base) : snprintf(name, size, "%s.%d", base, n);
        if (length < 0 || (size_t)length >= size) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return false;
        }
        if (move_in_folder(folder, from, name, false, link))
            return true;
        // Only a name already taken moves on to the next name. Any other error is returned at
        // once.
        if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS)
            return false;
    }
    // When every name is taken, the last error is still a name-taken code, which reads as EEXIST.
    return false;
}

bool publish_under_free_name(const char *folder, const char *temporary, const char *base, char *name, size_t size,
                             IoFailure &failure)
{
    if (take_free_name(folder, temporary, base, name, size, false))
        return true;
    // As in publish, the failure is recorded before the temporary is deleted.
    fail_windows(failure, "MoveFileEx");
    remove_file(folder, temporary);
    return false;
}

bool link_under_free_name(const char *folder, const char *file, const char *base, char *name, size_t size,
                          IoFailure &failure)
{
    // The file keeps its own name, so a failure leaves nothing to remove.
    return take_free_name(folder, file, base, name, size, true) || fail_windows(failure, "CreateHardLink");
}

static bool process_alive(unsigned long pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, (DWORD)pid);
    // Any other failure to open the process, such as a process that no longer exists, counts as
    // gone.
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED;   // another user's: alive
    DWORD code = 0;
    // A process that has ended but can still be opened reports its exit code instead of
    // STILL_ACTIVE.
    bool alive = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return alive;
}

int remove_stale_temporaries(const char *folder, const char *prefix)
{
    char pattern[WIDE_NAME_SIZE], name[WIDE_NAME_SIZE];
    WideName wide;
    // The search pattern is "<prefix>.*". When it cannot be built, nothing is removed and 0 is
    // returned.
    if ((size_t)snprintf(name, sizeof name, "%s.*", prefix) >= sizeof name
        || !join_path(folder, name, pattern, sizeof pattern) || !to_wide(pattern, wide))
        return 0;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(wide.text, &found);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    FILETIME now_time;
    GetSystemTimeAsFileTime(&now_time);
    // The clock and each file's last write time are 64-bit counts of 100 ns, compared against
    // NEW_TEMPORARY.
    ULONGLONG now = ((ULONGLONG)now_time.dwHighDateTime << 32) | now_time.dwLowDateTime;
    int removed = 0;
    do {
        // Folders, and names that will not convert to UTF-8, are skipped.
        if (!to_utf8(found.cFileName, name, sizeof name) || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        // An owner of 0 means the name is not one of prefix's temporaries.
        unsigned long pid = temporary_owner(name, prefix, strlen(prefix));
        ULONGLONG written = ((ULONGLONG)found.ftLastWriteTime.dwHighDateTime << 32) | found.ftLastWriteTime.dwLowDateTime;
        // A live process keeps its temporaries; a file still open cannot be
        // deleted; a new one may be between its making and its first write.
        if (pid == 0 || pid == GetCurrentProcessId() || process_alive(pid) || written + NEW_TEMPORARY > now)
            continue;
        // A file counts only when it is actually deleted. A temporary still open by its writer,
        // which shares reading only, cannot be deleted.
        if (remove_file(folder, name))
            removed++;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return removed;
}

// What path is: false when nothing of that name can be opened.
static bool open_kind(const std::string &path, DWORD &type, BY_HANDLE_FILE_INFORMATION *info)
{
    // An access of 0 only queries the file. FILE_FLAG_BACKUP_SEMANTICS lets folders open as well.
    HANDLE file = open_file(path.c_str(), 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    type = GetFileType(file);
    // When info is asked for, the path counts as known only if its information can also be read.
    bool known = !info || GetFileInformationByHandle(file, info);
    CloseHandle(file);
    return known;
}

OutputKind output_kind(const std::string &path)
{
    DWORD type;
    if (path == "-")
        return OUTPUT_INTO;
    if (path_kind(path) == PATH_FOLDER)
        return OUTPUT_FOLDER;
    // Pipes, consoles and devices such as NUL are written into. A path that does not open falls
    // through to the existence check.
    if (open_kind(path, type, nullptr) && type != FILE_TYPE_DISK)
        return OUTPUT_INTO;
    return path_exists(path) ? OUTPUT_REPLACES : OUTPUT_NEW;
}

bool written_in_place(const std::string &path)
{
    return output_kind(path) == OUTPUT_INTO;
}

// Such a file is never replaced, so a failed write is the device's own error.
bool write_into(const std::string &path, const void *data, size_t size, IoFailure &failure)
{
    bool standard_output = path == "-";
    HANDLE file = standard_output ? GetStdHandle(STD_OUTPUT_HANDLE)
                                  : open_file(path.c_str(), GENERIC_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    // A null handle from GetStdHandle counts as a failure, the same as one that did not open.
    bool ok = (file != INVALID_HANDLE_VALUE && file != nullptr) || fail_windows(failure, "CreateFile");
    ok = ok && write_all(file, (const uint8_t *)data, size, failure);
    // Standard output is never closed.
    if (!standard_output && file != INVALID_HANDLE_VALUE && !CloseHandle(file) && ok)
        ok = fail_windows(failure, "CloseHandle");
    return ok;
}

// Windows' calls follow its links themselves.
std::string replaced_path(const std::string &path)
{
    return path;
}

// A new file takes the access its folder gives new files: Windows has no
// permission bits to carry over.
OutputResult write_named(const std::string &folder, const std::string &name, bool, const void *data, size_t size,
                         bool replace, IoFailure &failure)
{
    // For "out.bin" the temporaries are named ".out.bin.<pid>-<n>". Those left by earlier runs are
    // cleared first.
    std::string prefix = "." + name;
    remove_stale_temporaries(folder.c_str(), prefix.c_str());
    char temporary[MAX_PATH * 4];
    // INVALID_HANDLE_VALUE as the source makes write_new_file write data.
    const Content content = {(const uint8_t *)data, size, INVALID_HANDLE_VALUE, nullptr, 0};
    NewFile made = write_new_file(folder.c_str(), prefix.c_str(), content, temporary, sizeof temporary, failure);
    bool ok = made == NEW_FILE_WRITTEN && publish(folder.c_str(), temporary, name.c_str(), replace, failure);
    if (ok)
        return OUTPUT_WRITTEN;
    // A temporary that could not be created reads as a missing folder.
    if (made == NEW_FILE_NOT_MADE && strcmp(failure.call, "CreateFile") == 0)
        return OUTPUT_NO_FOLDER;
    // EEXIST after a written temporary comes from publish without replace: the name was taken
    // meanwhile. publish has already removed the temporary.
    if (made == NEW_FILE_WRITTEN && failure.error == EEXIST && !replace)
        return OUTPUT_TAKEN;
    return OUTPUT_FAILED;
}

bool is_standard_output(const std::string &path)
{
    if (path == "-")
        return true;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    FileIdentity named, standard;
    HANDLE file = open_file(path.c_str(), 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // The path names standard output when both handles give the same volume and file index.
    bool same = out && out != INVALID_HANDLE_VALUE && file_identity(file, named, nullptr)
                && file_identity(out, standard, nullptr) && same_identity(named, standard);
    CloseHandle(file);
    return same;
}

bool same_file(const std::string &a, const std::string &b)
{
    BY_HANDLE_FILE_INFORMATION ia, ib;
    DWORD type;
    // Both paths must open and give their information. The type is unused.
    return open_kind(a, type, &ia) && open_kind(b, type, &ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber
           && ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

PathKind path_kind(const std::string &path)
{
    WideName wide;
    DWORD attributes = to_wide(path.c_str(), wide) ? GetFileAttributesW(wide.text) : INVALID_FILE_ATTRIBUTES;
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // A device ("NUL", "CON") has no attributes but opens.
        DWORD type;
        // A path that has no attributes and also will not open is missing.
        return open_kind(path, type, nullptr) ? PATH_OTHER : PATH_MISSING;
    }
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? PATH_FOLDER : PATH_OTHER;
}

bool path_exists(const std::string &path)
{
    return path_kind(path) != PATH_MISSING;
}

bool is_symbolic_link(const std::string &path)
{
    WideName wide;
    DWORD attributes = to_wide(path.c_str(), wide) ? GetFileAttributesW(wide.text) : INVALID_FILE_ATTRIBUTES;
    // Every reparse point counts here, not only symbolic links.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool is_regular_file(const std::string &path)
{
    DWORD type;
    // The path must exist, not be a folder, and open as a disk file.
    return path_kind(path) == PATH_OTHER && open_kind(path, type, nullptr) && type == FILE_TYPE_DISK;
}

bool is_program(const std::string &path)
{
    // Any existing path that is not a folder counts.
    return path_kind(path) == PATH_OTHER;
}

std::string own_path()
{
    // Long paths need more than MAX_PATH: grow until the name fits.
    std::wstring exe(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, &exe[0], (DWORD)exe.size());
        if (n == 0)
            return "";
        // A count equal to the buffer size means the name was cut short, so the buffer is doubled:
        // 260, then 520, and so on.
        if (n < exe.size()) {
            exe.resize(n);
            return utf8(exe.c_str());
        }
        exe.resize(exe.size() * 2);
    }
}

// ---- Folders of many outputs ------------------------------------------------

static void split_path(const std::string &path, std::string &folder, std::string &name)
{
    std::string trimmed = path;
    // Trailing separators are dropped, but a single-character path is kept. "a\\b\\" gives folder
    // "a" and name "b". "\\x" gives folder "\\", since a separator at 0 keeps one character.
    while (trimmed.size() > 1 && is_path_separator(trimmed.back()))
        trimmed.pop_back();
    size_t separator = last_separator(trimmed);
    folder = separator == std::string::npos ? "." : trimmed.substr(0, separator == 0 ? 1 : separator);
    name = separator == std::string::npos ? trimmed : trimmed.substr(separator + 1);
}

IoOutcome make_folder_beside(const std::string &path, std::string &made)
{
    std::string folder, name;
    split_path(path, folder, name);
    for (int attempt = 0; attempt < FREE_NAME_TRIES; attempt++) {
        char suffix[32];
        // The mask keeps 24 bits, giving six hex digits. attempt changes the suffix between tries
        // made within the same tick.
        snprintf(suffix, sizeof suffix, ".%06lx", (unsigned long)(GetTickCount() * 2654435761u + attempt) & 0xFFFFFF);
        // The candidate is "<folder>\\.<name>.<hex>", with at most 64 characters of the name.
        std::string candidate = folder + "\\." + name.substr(0, 64) + suffix;
        WideName wide;
        if (!to_wide(candidate.c_str(), wide))
            return refused(candidate + ": " + strerror(errno));
        if (CreateDirectoryW(wide.text, nullptr)) {
            made = candidate;
            return {};
        }
        // Only a name already taken leads to another try.
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return refused(folder + ": CreateDirectory: " + reason_now());
    }
    // This is reached after FREE_NAME_TRIES candidates, all of them taken.
    return refused(folder + ": CreateDirectory: " + strerror(EEXIST));
}

IoOutcome move_folder(const std::string &from, const std::string &to)
{
    WideName wide_from, wide_to;
    if (!to_wide(from.c_str(), wide_from) || !to_wide(to.c_str(), wide_to))
        return refused(to + ": " + strerror(errno));
    // Without MOVEFILE_REPLACE_EXISTING the move fails where to exists.
    if (MoveFileExW(wide_from.text, wide_to.text, 0))
        return {};
    return refused(to + ": MoveFileEx: " + reason_now());
}

bool folder_is_empty(const std::string &path)
{
    WideName wide;
    // A path that cannot be searched, such as one missing or not a folder, counts as not empty.
    if (!to_wide((path + "\\*").c_str(), wide))
        return false;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(wide.text, &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    bool empty = true;
    // The loop stops at the first entry other than "." and "..".
    do
        empty = wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0;
    while (empty && FindNextFileW(search, &found));
    FindClose(search);
    return empty;
}

bool remove_path(const std::string &path)
{
    WideName wide;
    // The path is deleted as a file first, and otherwise removed as an empty folder.
    return to_wide(path.c_str(), wide) && (DeleteFileW(wide.text) || RemoveDirectoryW(wide.text));
}
