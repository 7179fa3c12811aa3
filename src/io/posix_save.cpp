// The steps of a save (save_system.h) with POSIX's calls: folders are held
// open and named relative to their descriptors, a symbolic link is saved
// through to its target, and new files carry the file's owner, group and
// permission bits.
#include "io/save_system.h"

#include "io/posix_files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

static bool fail(IoFailure &failure, const char *call)
{
    failure = {call, errno, nullptr};
    return false;
}

// Opens path without ever waiting on it (a FIFO with no writer, a device) and
// keeps the descriptor only for a regular file. -1 otherwise.
static int open_regular(const char *path, int flags, struct stat *st)
{
    int fd = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

int load_file(const char *path, uint8_t *bytes, size_t size, unsigned *mode, size_t *length)
{
    struct stat st;
    int fd = open_regular(path, O_RDONLY, &st);
    if (fd < 0)
        return 1;
    // A read error (a failing disk) is a failure, not an empty file.
    size_t total = 0;
    bool read_failed = false;
    while (total < size) {
        ssize_t n = read(fd, bytes + total, size - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            read_failed = true;
            break;
        }
        if (n == 0)
            break;
        total += (size_t)n;
    }
    int closed = close(fd);
    if (read_failed)
        return 1;
    if (closed == 0) {
        *mode = st.st_mode & 07777;
        *length = total;
    }
    return closed;
}

// Flushes the folder of that path, where it can be opened.
static void sync_folder_path(const char *path)
{
    int folder = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        sync_folder(folder);
        close(folder);
    }
}

static bool owned_here(uid_t owner)
{
    return owner == geteuid() || owner == 0;
}

// Opens the backups folder, making it first when make is set (then made
// tells whether it was made now). A symbolic link of that name is followed
// only when the link and the folder it names belong to the user running
// this process or to root: anyone else's folder is left untouched.
static int open_backups_folder(const char *name, bool make, bool *made, IoFailure &failure, SaveWork &work)
{
    *made = false;
    struct stat st;
    if (lstat(name, &st) != 0) {
        if (errno != ENOENT || !make)
            return fail(failure, "lstat"), -1;
        if (mkdir(name, 0777) != 0 && errno != EEXIST)
            return fail(failure, "mkdir"), -1;
        *made = errno != EEXIST;
        if (lstat(name, &st) != 0)
            return fail(failure, "lstat"), -1;
    }
    bool link = S_ISLNK(st.st_mode);
    int folder = open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (link ? 0 : O_NOFOLLOW));
    if (folder < 0)
        return fail(failure, "open"), -1;
    struct stat named;
    if (link && (fstat(folder, &named) != 0 || !owned_here(st.st_uid) || !owned_here(named.st_uid))) {
        close(folder);
        snprintf(work.reason, sizeof work.reason, "%s is a symbolic link to a folder of another user: not used", name);
        refuse(failure, work.reason);
        return -1;
    }
    return folder;
}

// Opens the fallback folder for copies, first making it and any folder
// missing on its way with mode 0700 when make is set. Only a folder of the
// user's own that is no symbolic link is used.
static int open_fallback_folder(const char *path, bool make, IoFailure &failure)
{
    if (!path || path[0] != '/')
        return refuse(failure, "no folder of the user's own for a copy"), -1;
    if (make) {
        char part[SAVE_PATH_SIZE];
        size_t length = strlen(path);
        if (length >= sizeof part)
            return errno = ENAMETOOLONG, fail(failure, "mkdir"), -1;
        size_t parent = 1;   // the length of the folder the next part lies in ("/")
        for (size_t end = 1; end <= length; end++) {
            if (end < length && path[end] != '/')
                continue;
            memcpy(part, path, end);
            part[end] = 0;
            bool made = mkdir(part, 0700) == 0;
            if (!made && errno != EEXIST)
                return fail(failure, "mkdir"), -1;
            if (made) {
                // The new folder's name is on disk before a copy in it is.
                part[parent] = 0;
                sync_folder_path(part);
            }
            parent = end;
        }
    }
    int folder = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (folder < 0 && lstat(path, &st) == 0 && S_ISLNK(st.st_mode))
        return refuse(failure, "the folder for copies is a symbolic link: not used"), -1;
    if (folder < 0)
        return fail(failure, "open"), -1;
    if (fstat(folder, &st) != 0 || st.st_uid != geteuid()) {
        close(folder);
        return refuse(failure, "the folder for copies is not the user's own: not used"), -1;
    }
    return folder;
}

// Opens the file again with flags, only while it is still the file image.
// -1 with the failure set otherwise.
static int reopen_file(Save &s, const char *path, const FileState &image, int flags)
{
    struct stat st;
    int fd = open_regular(path, flags, &st);
    if (fd < 0)
        return fail(s.failure, "open"), -1;
    if ((uint64_t)st.st_dev != image.device || (uint64_t)st.st_ino != image.index) {
        close(fd);
        refuse(s.failure, "the file was replaced during the save");
        return -1;
    }
    return fd;
}

// Copies the file as it stands (still the file image) into folder, whose
// path is shown as folder_path, as <stem>.YYYYMMDD-HHMMSS (a counter added
// on a clash), by way of a temporary of prefix that is renamed once whole
// and flushed. Nothing there is ever replaced. The copy's path is left in
// copy_path.
static bool copy_into(Save &s, int folder, const char *folder_path, const char *path, const FileState &image,
                      const char *stem, const char *prefix)
{
    SaveWork &w = s.work;
    int source = reopen_file(s, path, image, O_RDONLY);
    if (source < 0)
        return false;
    bool ok = copy_name(w, stem, s.failure);
    const Content content = {nullptr, 0, source, w.buffer, sizeof w.buffer};
    const FileOwner group = {0, image.group, true};
    ok = ok && write_new_file(folder, prefix, content, copy_mode(image.mode, image.access_list), &group,
                              w.temporary, sizeof w.temporary, s.failure) == NEW_FILE_WRITTEN;
    ok = ok && publish_under_free_name(folder, w.temporary, w.stamp, w.published, sizeof w.published, s.failure);
    ok = ok && ((size_t)snprintf(w.copy_path, sizeof w.copy_path, "%s/%s", folder_path, w.published)
                < sizeof w.copy_path || (errno = ENAMETOOLONG, fail(s.failure, "open")));
    close(source);
    return ok;
}

bool copy_into_backups(Save &s, const char *path, const FileState &image, const char *stem)
{
    const char *backups = s.names.backups;
    bool made_folder;
    int folder = open_backups_folder(backups, true, &made_folder, s.failure, s.work);
    if (folder < 0)
        return false;
    make_prefix(s.work, s.names.file);
    bool ok = copy_into(s, folder, backups, path, image, stem, s.work.prefix);
    close(folder);
    if (!ok && made_folder)
        rmdir(backups);   // empty: a folder this save made for nothing
    if (ok)
        sync_folder_path(".");
    return ok;
}

bool link_copy(Save &s, const char *stem)
{
    SaveWork &w = s.work;
    const char *name = split_path(w, w.copy_path);
    int folder = open(w.folder_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return fail(s.failure, "open");
    bool ok = copy_name(w, stem, s.failure)
              && link_under_free_name(folder, name, w.stamp, w.published, sizeof w.published, s.failure);
    if (ok && (size_t)snprintf(w.copy_path, sizeof w.copy_path, "%s/%s", w.folder_path, w.published)
                  >= sizeof w.copy_path) {
        unlinkat(folder, w.published, 0);
        ok = (errno = ENAMETOOLONG, fail(s.failure, "link"));
    }
    close(folder);
    return ok;
}

// On a file system that outlasts a restart, unlike /tmp.
bool copy_into_fallback(Save &s, const char *path, const FileState &image)
{
    int folder = open_fallback_folder(s.names.fallback_folder, true, s.failure);
    if (folder < 0)
        return false;
    make_prefix(s.work, s.names.copy_stem);
    bool ok = copy_into(s, folder, s.names.fallback_folder, path, image, s.names.copy_stem, s.work.prefix);
    close(folder);
    return ok;
}

Rewrite rewrite_in_place(Save &s, const char *path, const FileState &image)
{
    int fd = reopen_file(s, path, image, O_WRONLY);
    if (fd < 0)
        return REWRITE_NOT_BEGUN;
    signal(SIGXFSZ, SIG_IGN);
    bool ok = (lseek(fd, 0, SEEK_SET) == 0 || fail(s.failure, "lseek"))
              && (write_all(fd, s.data, s.size) || fail(s.failure, "write"))
              && (ftruncate(fd, (off_t)s.size) == 0 || fail(s.failure, "ftruncate"))
              && (fsync(fd) == 0 || fail(s.failure, "fsync"));
    if (close(fd) != 0 && ok)
        ok = fail(s.failure, "close");
    return ok ? REWRITTEN : REWRITE_FAILED;
}

bool put_back(Save &s, const char *path, const FileState &image)
{
    struct stat copy_st;
    int copy = open(s.work.copy_path, O_RDONLY | O_CLOEXEC);
    if (copy < 0 || fstat(copy, &copy_st) != 0) {
        fail(s.failure, "open");
        if (copy >= 0)
            close(copy);
        return false;
    }
    int fd = reopen_file(s, path, image, O_WRONLY);
    bool ok = fd >= 0;
    ok = ok && (lseek(fd, 0, SEEK_SET) == 0 || fail(s.failure, "lseek"));
    ok = ok && copy_all(copy, fd, s.work.buffer, sizeof s.work.buffer, s.failure);
    ok = ok && (ftruncate(fd, copy_st.st_size) == 0 || fail(s.failure, "ftruncate"));
    ok = ok && (fsync(fd) == 0 || fail(s.failure, "fsync"));
    if (fd >= 0 && close(fd) != 0 && ok)
        ok = fail(s.failure, "close");
    close(copy);
    return ok;
}

SaveWay replace_by_rename(Save &s, const char *path, const FileState *image)
{
    SaveWork &w = s.work;
    const char *name = split_path(w, path);
    int folder = open(w.folder_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return fail(s.failure, "open"), RENAME_NOT_POSSIBLE;
    make_prefix(w, name);
    const Content content = {s.data, s.size, -1, nullptr, 0};
    const FileOwner owner = {image ? image->owner : 0, image ? image->group : 0, false};
    const unsigned mode = image ? image->mode : new_file_permissions();
    SaveWay way = SAVED;
    switch (write_new_file(folder, w.prefix, content, mode, image ? &owner : nullptr, w.temporary,
                           sizeof w.temporary, s.failure)) {
    case NEW_FILE_NOT_MADE: way = io_out_of_space(s.failure) ? RENAME_NO_SPACE : RENAME_NOT_POSSIBLE; break;
    case NEW_FILE_FAILED: way = io_out_of_space(s.failure) ? RENAME_NO_SPACE : NOT_SAVED; break;
    case NEW_FILE_WRITTEN: way = publish(folder, w.temporary, name, true, s.failure) ? SAVED : NOT_SAVED;
    }
    close(folder);
    return way;
}

void remove_file(const char *path)
{
    unlink(path);
}

unsigned new_file_permissions()
{
    return new_file_mode();
}

const char *file_to_save(Save &s)
{
    struct stat st;
    if (lstat(s.names.file, &st) != 0 || !S_ISLNK(st.st_mode))
        return s.names.file;
    if (!realpath(s.names.file, s.work.target_path))
        return fail(s.failure, "realpath"), nullptr;
    return s.work.target_path;
}

FileCheck check_file(Save &s, const char *path, FileState &state)
{
    // Only a regular file is replaced; a FIFO, a device or a folder of that
    // name is refused without being opened.
    struct stat st;
    if (stat(path, &st) != 0) {
        if (errno == ENOENT)
            return FILE_MISSING;
        return fail(s.failure, "stat"), FILE_REFUSED;
    }
    if (!S_ISREG(st.st_mode))
        return refuse(s.failure, "not a regular file"), FILE_REFUSED;
    // A file that cannot be opened for writing is not saved at all: its write
    // protection is the user's word, not to be got round by a rename.
    int fd = open_regular(path, O_WRONLY, &st);
    if (fd < 0)
        return fail(s.failure, "open"), FILE_REFUSED;
    // Who could tell a new file renamed into place from the old one:
    // - other names of the file (hard links), which keep the old file;
    // - users and groups named in an access control list, which a new file
    //   would not carry.
    // The owner and group get the same as theirs (where that is refused,
    // replace_by_rename leaves the rewrite in place), and everyone else the
    // same permission bits (and no access list from the folder's default).
    bool access_list = has_access_list(fd);
    close(fd);   // only opened to learn that it may be written
    state = {(uint64_t)st.st_dev, (uint64_t)st.st_ino, (unsigned)(st.st_mode & 07777), (unsigned)st.st_uid,
             (unsigned)st.st_gid, access_list, st.st_nlink == 1 && !access_list};
    return FILE_WRITABLE;
}

SaveBar refusal_cause(const char *path, const IoFailure &failure)
{
    if (failure.error == EROFS)
        return SAVE_BAR_READ_ONLY_DISK;
    struct stat st;
    if ((failure.error != EACCES && failure.error != EPERM) || stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return SAVE_BAR_OTHER;
    // Write access is the owner's to give: a file its owner may not write
    // (or nobody may) is write-protected; one that someone else owns and
    // lets only themselves (or their group) write is theirs.
    if ((st.st_mode & 0222) == 0 || st.st_uid == geteuid())
        return (st.st_mode & 0200) == 0 ? SAVE_BAR_READ_ONLY : SAVE_BAR_OTHER;
    return SAVE_BAR_OWNER;
}

bool rescue_here(Save &s, unsigned mode)
{
    SaveWork &work = s.work;
    const Content content = {s.data, s.size, -1, nullptr, 0};
    // Readable by no one the file was not readable by: of the file's group
    // as it stands, else of none.
    struct stat image;
    int fd = open_regular(s.names.file, O_RDONLY, &image);
    bool found = fd >= 0, access_list = found && has_access_list(fd);
    if (found)
        close(fd);
    mode = copy_mode((mode & 0666) | 0600, !found || access_list) & new_file_mode();
    const FileOwner group = {0, found ? (unsigned)image.st_gid : 0, true};
    return write_new_file(AT_FDCWD, work.prefix, content, mode, found ? &group : nullptr, work.temporary,
                          sizeof work.temporary, s.failure) == NEW_FILE_WRITTEN
           && publish_under_free_name(AT_FDCWD, work.temporary, s.names.rescue, work.published,
                                      sizeof work.published, s.failure);
}

// The system's temporary folder is everyone's: a fixed name there could be
// taken, or planted as a link, by another user. mkstemp makes a new file of
// a unique name, mode 0600, never through an existing one.
const char *rescue_in_temporary_folder(Save &s)
{
    signal(SIGXFSZ, SIG_IGN);
    snprintf(s.work.rescue_path, sizeof s.work.rescue_path, "%s/%s-XXXXXX", P_tmpdir, s.names.rescue);
    int fd = mkstemp(s.work.rescue_path);
    if (fd < 0)
        return nullptr;
    bool ok = write_all(fd, s.data, s.size) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok) {
        unlink(s.work.rescue_path);
        return nullptr;
    }
    return s.work.rescue_path;
}

void remove_stale(const char *folder_path, const char *prefix)
{
    int folder = folder_path ? open(folder_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : AT_FDCWD;
    if (folder >= 0 || folder == AT_FDCWD)
        remove_stale_temporaries(folder, prefix);
    if (folder >= 0)
        close(folder);
}

void find_copies(SaveWork &work, const SaveNames &names, bool fallback, std::vector<std::string> &copies)
{
    IoFailure failure;
    bool made;
    const char *path = fallback ? names.fallback_folder : names.backups;
    int folder = fallback ? open_fallback_folder(path, false, failure)
                          : open_backups_folder(path, false, &made, failure, work);
    if (folder < 0)
        return;
    remove_stale_temporaries(folder, work.prefix);
    DIR *dir = fdopendir(folder);
    if (!dir) {
        close(folder);
        return;
    }
    size_t first = copies.size();
    while (dirent *entry = readdir(dir))
        if (is_copy_name(entry->d_name, names.copy_stem))
            copies.push_back(std::string(path) + "/" + entry->d_name);
    closedir(dir);
    std::sort(copies.begin() + (long)first, copies.end());
}

bool user_home(char *path, size_t size)
{
    const struct passwd *user = getpwuid(getuid());
    if (!user || !user->pw_dir || user->pw_dir[0] != '/')
        return false;
    int length = snprintf(path, size, "%s", user->pw_dir);
    return length > 0 && (size_t)length < size;
}
