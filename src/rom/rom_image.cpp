#include "rom/rom_image.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>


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
static mode_t synced_mode = 0600;   // permission bits of the file last loaded or saved
// A rewrite in place that failed and could not be undone left the file part
// old, part new: then the image is not on disk, edited or not.
static bool disk_damaged;
static bool backup_tried;           // this run's first save has made, or tried, its backup

// Paths are built in static buffers so that saving allocates nothing.
static char target_path[PATH_MAX];
static char folder_path[PATH_MAX];
static char temp_prefix[NAME_MAX + 1];
static char temp_name[NAME_MAX + 1];
static char published_name[NAME_MAX + 1];
static char copy_path[PATH_MAX];    // the whole copy made before a rewrite in place
static uint8_t copy_buffer[0x10000];

constexpr const char *TEMP_SUFFIX = ".saving";   // a temporary is NAME.saving.PID-N
constexpr const char *COPY_NAME = "megaman3.nes.before-save";
constexpr const char *IMAGE_TEMP_PREFIX = "megaman3.nes.saving";   // also in the backups folder
constexpr const char *RESCUE_TEMP_PREFIX = "megaman3.nes.rescue.saving";
constexpr int FREE_NAME_TRIES = 1000;   // base, base.1 .. base.999
constexpr size_t TEMP_ID_ROOM = 24;     // ".PID-N" at its longest, with room to spare

// Why the last step of a save failed: the call and its errno, taken at the
// failure, so that what a clean-up does afterwards cannot change the reason.
struct Failure {
    const char *call;
    int error;
    const char *text;   // a reason in words instead, where no call failed
};
static Failure failure;

static bool fail(const char *call)
{
    failure = {call, errno, nullptr};
    return false;
}

static const char *reason(const Failure &f)
{
    static char text[2][160];   // two reasons may be shown in one message
    static int turn;
    if (f.text)
        return f.text;
    turn ^= 1;
    snprintf(text[turn], sizeof text[turn], "%s: %s", f.call ? f.call : "save", strerror(f.error));
    return text[turn];
}

// A full disk, a quota, or a file-size limit standing in for either.
static bool out_of_space(const Failure &f)
{
    return !f.text && (f.error == ENOSPC || f.error == EDQUOT || f.error == EFBIG);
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

int load_rom()
{
    struct stat st;
    int fd = open_regular(ROM_FILE_NAME, O_RDONLY, &st);
    if (fd < 0)
        return 1;
    // Whatever the file holds is read over the image, up to its size; a short
    // file replaces only the leading part. A read error (a failing disk) is a
    // failure, not an empty image.
    int total = 0;
    bool read_failed = false;
    while (total < ROM_IMAGE_SIZE) {
        ssize_t n = read(fd, rom.bytes + total, (size_t)(ROM_IMAGE_SIZE - total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            read_failed = true;
            break;
        }
        if (n == 0)
            break;
        total += (int)n;
    }
    int closed = close(fd);
    if (read_failed)
        return 1;
    if (closed == 0) {
        synced = rom;
        synced_mode = st.st_mode & 07777;
        disk_damaged = false;
    }
    return closed;
}

bool write_all(int fd, const uint8_t *data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = ENOSPC;   // a write that takes nothing: the disk is full
        if (n <= 0)
            return false;
        data += n;
        size -= (size_t)n;
    }
    return true;
}

static bool copy_all(int from, int to)
{
    for (;;) {
        ssize_t n = read(from, copy_buffer, sizeof copy_buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail("read");
        if (n == 0)
            return true;
        if (!write_all(to, copy_buffer, (size_t)n))
            return fail("write");
    }
}

// How many bytes of prefix a temporary's name keeps so that the whole name
// fits the folder's limit; never ends inside a UTF-8 character.
static size_t fitted_prefix_length(int folder, const char *prefix)
{
    long limit = folder == AT_FDCWD ? pathconf(".", _PC_NAME_MAX) : fpathconf(folder, _PC_NAME_MAX);
    if (limit <= 0 || limit > NAME_MAX)
        limit = NAME_MAX;
    size_t length = strlen(prefix);
    size_t room = (size_t)limit - TEMP_ID_ROOM;
    if (length <= room)
        return length;
    length = room;
    while (length > 0 && ((unsigned char)prefix[length] & 0xC0) == 0x80)
        length--;
    return length;
}

int open_temporary(int folder, const char *prefix, char *name, size_t size)
{
    static unsigned counter;
    int kept = (int)fitted_prefix_length(folder, prefix);
    for (int tries = 0; tries < FREE_NAME_TRIES; tries++) {
        int length = snprintf(name, size, "%.*s.%ld-%u", kept, prefix, (long)getpid(), ++counter);
        if (length < 0 || (size_t)length >= size) {
            errno = ENAMETOOLONG;
            return -1;
        }
        int fd = openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;   // left by an earlier process of this number
        if (fd >= 0)
            flock(fd, LOCK_EX | LOCK_NB);   // a new file: nobody else holds it
        return fd;
    }
    errno = EEXIST;
    return -1;
}

// The process number in a temporary's name "<prefix>.PID-N", or 0 when the
// name is not one of prefix's temporaries.
static long temporary_owner(const char *name, const char *prefix, size_t prefix_length)
{
    if (strncmp(name, prefix, prefix_length) != 0 || name[prefix_length] != '.')
        return 0;
    const char *at = name + prefix_length + 1;
    char *end;
    if (*at < '1' || *at > '9')
        return 0;
    long pid = strtol(at, &end, 10);
    if (*end != '-' || end[1] < '0' || end[1] > '9')
        return 0;
    strtoul(end + 1, &end, 10);
    return *end == 0 ? pid : 0;
}

int remove_stale_temporaries(int folder, const char *prefix)
{
    size_t length = fitted_prefix_length(folder, prefix);
    int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return 0;
    DIR *dir = fdopendir(listed);
    if (!dir) {
        close(listed);
        return 0;
    }
    int removed = 0;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    while (dirent *entry = readdir(dir)) {
        long pid = temporary_owner(entry->d_name, prefix, length);
        // A live process, this one's or another user's, keeps its temporaries.
        if (pid <= 0 || pid == getpid() || kill((pid_t)pid, 0) == 0 || errno != ESRCH)
            continue;
        int fd = openat(dirfd(dir), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        // Unlocked, and not written in the last seconds: no process of
        // another pid namespace can be between making it and locking it.
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_mtim.tv_sec + 2 < now.tv_sec
            && flock(fd, LOCK_EX | LOCK_NB) == 0 && unlinkat(dirfd(dir), entry->d_name, 0) == 0)
            removed++;
        close(fd);
    }
    closedir(dir);
    return removed;
}

static void sync_folder(int folder)
{
    fsync(folder);   // not every file system can sync a folder; the rename stands either way
}

static mode_t default_file_mode()
{
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// What a new file holds: `size` bytes of `data`, or when `source` is an
// open file, all of that file.
struct Content {
    const uint8_t *data;
    size_t size;
    int source;
};

enum TempResult { TEMP_WRITTEN, TEMP_NOT_MADE, TEMP_FAILED };

// Writes content to a new temporary of prefix in `folder` (its name left in
// temp_name), with permission bits `mode` and, when `owner` is given, its
// owner and group; flushed and closed. The file has no more access than
// mode gives: an access list inherited from the folder's default one is
// dropped. TEMP_NOT_MADE: the file could not be created or given that owner;
// TEMP_FAILED: writing it failed. Either way nothing is left and `failure`
// says why.
static TempResult write_temp(int folder, const char *prefix, const Content &content, mode_t mode,
                             const struct stat *owner)
{
    // A full disk is simulated, and sometimes met, as a file-size limit; its
    // signal would kill the editor in mid-write instead of failing the write.
    signal(SIGXFSZ, SIG_IGN);

    int fd = open_temporary(folder, prefix, temp_name, sizeof temp_name);
    if (fd < 0)
        return fail("open"), TEMP_NOT_MADE;
    bool made = (fremovexattr(fd, "system.posix_acl_access") == 0 || errno == ENODATA || errno == ENOTSUP
                 || fail("fremovexattr"))
                && (!owner || fchown(fd, owner->st_uid, owner->st_gid) == 0 || fail("fchown"));
    bool ok = made && (content.source >= 0 ? copy_all(content.source, fd)
                                            : write_all(fd, content.data, content.size) || fail("write"));
    ok = ok && (fchmod(fd, mode) == 0 || fail("fchmod"));   // after fchown, which may clear set-id bits
    ok = ok && (fsync(fd) == 0 || fail("fsync"));
    if (close(fd) != 0 && ok)
        ok = fail("close");
    if (!ok) {
        unlinkat(folder, temp_name, 0);
        return made ? TEMP_FAILED : TEMP_NOT_MADE;
    }
    return TEMP_WRITTEN;
}

// Renames `from` to `to` in `folder` unless `to` exists: a rename that cannot
// replace, or, where the file system has none, a hard link and an unlink.
static int rename_no_replace(int folder, const char *from, const char *to)
{
    if (renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    if (linkat(folder, from, folder, to, 0) != 0)
        return -1;
    unlinkat(folder, from, 0);
    return 0;
}

// Gives the complete file temp_name the first free name of base, base.1,
// base.2, ... in `folder`: no existing file is ever replaced. The name taken
// is left in published_name. 0, or -1 with the temporary removed.
static int publish_under_free_name(int folder, const char *base)
{
    for (int n = 0; n < FREE_NAME_TRIES; n++) {
        int length = n == 0 ? snprintf(published_name, sizeof published_name, "%s", base)
                            : snprintf(published_name, sizeof published_name, "%s.%d", base, n);
        if (length < 0 || (size_t)length >= sizeof published_name) {
            errno = ENAMETOOLONG;
            break;
        }
        if (rename_no_replace(folder, temp_name, published_name) == 0) {
            sync_folder(folder);
            return 0;
        }
        if (errno != EEXIST)
            break;
    }
    fail("rename");
    unlinkat(folder, temp_name, 0);
    return -1;
}

static bool owned_here(uid_t owner)
{
    return owner == geteuid() || owner == 0;
}

// Opens megaman3.nes.backups, making it first when `make` is set (then
// `made` tells whether it was made now). A symbolic link of that name is
// followed only when the link and the folder it names belong to the user
// running the editor or to root: anyone else's folder is left untouched.
static int open_backups_folder(bool make, bool *made)
{
    *made = false;
    struct stat st;
    if (lstat(BACKUP_FOLDER_NAME, &st) != 0) {
        if (errno != ENOENT || !make)
            return fail("lstat"), -1;
        if (mkdir(BACKUP_FOLDER_NAME, 0777) != 0 && errno != EEXIST)
            return fail("mkdir"), -1;
        *made = errno != EEXIST;
        if (lstat(BACKUP_FOLDER_NAME, &st) != 0)
            return fail("lstat"), -1;
    }
    bool link = S_ISLNK(st.st_mode);
    int folder = open(BACKUP_FOLDER_NAME, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (link ? 0 : O_NOFOLLOW));
    if (folder < 0)
        return fail("open"), -1;
    struct stat named;
    if (link && (fstat(folder, &named) != 0 || !owned_here(st.st_uid) || !owned_here(named.st_uid))) {
        close(folder);
        failure = {nullptr, 0, "megaman3.nes.backups is a symbolic link to a folder of another user: not used"};
        return -1;
    }
    return folder;
}

// Opens the image file again with flags, only while it is still the file
// `image`. -1 with `failure` set otherwise.
static int reopen_image(const char *path, const struct stat &image, int flags)
{
    struct stat st;
    int fd = open_regular(path, flags, &st);
    if (fd < 0)
        return fail("open"), -1;
    if (st.st_dev != image.st_dev || st.st_ino != image.st_ino) {
        close(fd);
        failure = {nullptr, 0, "the file was replaced during the save"};
        return -1;
    }
    return fd;
}

// Copies the image file as it stands (still the file `image`) into
// megaman3.nes.backups as <stem>.YYYYMMDD-HHMMSS (a counter added on a
// clash), by way of a temporary that is renamed once complete and flushed.
// Nothing there is ever replaced. The path is left in copy_path. False with
// `failure` set when no copy could be kept.
static bool copy_into_backups(const char *path, const struct stat &image, const char *stem)
{
    static char stamp_name[NAME_MAX + 1];
    int source = reopen_image(path, image, O_RDONLY);
    if (source < 0)
        return false;
    bool made_folder;
    int folder = open_backups_folder(true, &made_folder);
    bool ok = folder >= 0;
    if (ok) {
        time_t now = time(nullptr);
        struct tm local;
        int length = localtime_r(&now, &local) == nullptr ? -1
                         : snprintf(stamp_name, sizeof stamp_name, "%s.%04d%02d%02d-%02d%02d%02d", stem,
                                    local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                    local.tm_min, local.tm_sec);
        ok = (length > 0 && (size_t)length < sizeof stamp_name) || fail("localtime");
        // The copy is as readable as the image, never more.
        ok = ok && write_temp(folder, IMAGE_TEMP_PREFIX, {nullptr, 0, source}, image.st_mode & 0666, nullptr)
                       == TEMP_WRITTEN;
        ok = ok && publish_under_free_name(folder, stamp_name) == 0;
        ok = ok && (size_t)snprintf(copy_path, sizeof copy_path, "%s/%s", BACKUP_FOLDER_NAME, published_name)
                       < sizeof copy_path;
    }
    if (folder >= 0)
        close(folder);
    close(source);
    if (!ok && made_folder)
        rmdir(BACKUP_FOLDER_NAME);   // empty: a folder this save made for nothing
    if (ok) {
        int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (here >= 0) {
            sync_folder(here);
            close(here);
        }
    }
    return ok;
}

// The copy where the backups folder takes none: a private file of a unique
// name (mode 0600) in the system's temporary folder. Left in copy_path.
static bool copy_to_temporary_folder(const char *path, const struct stat &image)
{
    int source = reopen_image(path, image, O_RDONLY);
    if (source < 0)
        return false;
    signal(SIGXFSZ, SIG_IGN);
    snprintf(copy_path, sizeof copy_path, "%s/%s-XXXXXX", P_tmpdir, COPY_NAME);
    int fd = mkstemp(copy_path);
    bool ok = fd >= 0 || fail("mkstemp");
    ok = ok && copy_all(source, fd);
    ok = ok && (fsync(fd) == 0 || fail("fsync"));
    if (fd >= 0 && close(fd) != 0 && ok)
        ok = fail("close");
    if (!ok && fd >= 0)
        unlink(copy_path);
    close(source);
    return ok;
}

// The plain rewrite: the image over the open file from its start, cut to the
// image's size, every write checked, then flushed.
static bool rewrite_in_place(int fd)
{
    signal(SIGXFSZ, SIG_IGN);
    return (lseek(fd, 0, SEEK_SET) == 0 || fail("lseek"))
           && (write_all(fd, rom.bytes, ROM_IMAGE_SIZE) || fail("write"))
           && (ftruncate(fd, ROM_IMAGE_SIZE) == 0 || fail("ftruncate"))
           && (fsync(fd) == 0 || fail("fsync"));
}

// Writes the bytes of copy_path back over the image file, the same file
// `image`, cut to the copy's size and flushed.
static bool put_back(const char *path, const struct stat &image)
{
    struct stat copy_st;
    int copy = open(copy_path, O_RDONLY | O_CLOEXEC);
    if (copy < 0 || fstat(copy, &copy_st) != 0) {
        fail("open");
        if (copy >= 0)
            close(copy);
        return false;
    }
    int fd = reopen_image(path, image, O_WRONLY);
    bool ok = fd >= 0;
    ok = ok && (lseek(fd, 0, SEEK_SET) == 0 || fail("lseek")) && copy_all(copy, fd);
    ok = ok && (ftruncate(fd, copy_st.st_size) == 0 || fail("ftruncate"));
    ok = ok && (fsync(fd) == 0 || fail("fsync"));
    if (fd >= 0 && close(fd) != 0 && ok)
        ok = fail("close");
    close(copy);
    return ok;
}

static void remove_copy()
{
    unlink(copy_path);
}

enum SaveWay { SAVED, NOT_SAVED, RENAME_NOT_POSSIBLE, RENAME_NO_SPACE };

// Splits path into the folder it lies in (folder_path) and its own name.
static const char *split_path(const char *path)
{
    const char *slash = strrchr(path, '/');
    if (!slash) {
        strcpy(folder_path, ".");
        return path;
    }
    size_t length = slash == path ? 1 : (size_t)(slash - path);
    memcpy(folder_path, path, length);
    folder_path[length] = 0;
    return slash + 1;
}

// The new image in a temporary beside path, renamed over path once complete.
static SaveWay replace_by_rename(const char *path, mode_t mode, const struct stat *owner)
{
    const char *name = split_path(path);
    int folder = open(folder_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return fail("open"), RENAME_NOT_POSSIBLE;
    snprintf(temp_prefix, sizeof temp_prefix, "%s%s", name, TEMP_SUFFIX);
    SaveWay way = SAVED;
    switch (write_temp(folder, temp_prefix, {rom.bytes, ROM_IMAGE_SIZE, -1}, mode, owner)) {
    case TEMP_NOT_MADE: way = out_of_space(failure) ? RENAME_NO_SPACE : RENAME_NOT_POSSIBLE; break;
    case TEMP_FAILED: way = out_of_space(failure) ? RENAME_NO_SPACE : NOT_SAVED; break;
    case TEMP_WRITTEN:
        if (renameat(folder, temp_name, folder, name) != 0) {
            fail("rename");
            unlinkat(folder, temp_name, 0);
            way = NOT_SAVED;
        } else {
            sync_folder(folder);
        }
    }
    close(folder);
    return way;
}

// The rewrite in place, made safe by a whole copy of the file as it stands,
// written and flushed before the first byte of the image changes: the run's
// backup when this save has just made it, else a copy in the backups folder
// or the temporary folder, removed once the rewrite is on disk. A rewrite
// that fails is undone from the copy. Closes fd.
static SaveWay save_in_place(int fd, const char *path, const struct stat &image, bool backup_is_copy)
{
    bool own_copy = !backup_is_copy;
    if (own_copy && !copy_into_backups(path, image, COPY_NAME) && !copy_to_temporary_folder(path, image)) {
        close(fd);
        fprintf(stderr, "%s was not saved: no copy of it could be made before rewriting it in place (%s)\n",
                ROM_FILE_NAME, reason(failure));
        return NOT_SAVED;
    }
    bool ok = rewrite_in_place(fd);
    if (close(fd) != 0 && ok)
        ok = fail("close");
    if (ok) {
        if (own_copy)
            remove_copy();
        return SAVED;
    }
    Failure rewrite = failure;
    if (put_back(path, image)) {
        fprintf(stderr, "Rewriting %s in place failed (%s); it was put back as it was before the save\n",
                ROM_FILE_NAME, reason(rewrite));
        if (own_copy)
            remove_copy();
        return NOT_SAVED;
    }
    fprintf(stderr,
            "Rewriting %s in place failed (%s), and so did putting it back (%s): %s is damaged;"
            " its last good state is in %s\n",
            ROM_FILE_NAME, reason(rewrite), reason(failure), path, copy_path);
    disk_damaged = true;
    return NOT_SAVED;
}

static int not_saved()
{
    fprintf(stderr, "%s was not saved (%s)\n", ROM_FILE_NAME, reason(failure));
    return 1;
}

int save_rom()
{
    failure = {};
    // Through a symbolic link the link's target is saved, not the link.
    struct stat st;
    const char *path = ROM_FILE_NAME;
    if (lstat(ROM_FILE_NAME, &st) == 0 && S_ISLNK(st.st_mode)) {
        if (!realpath(ROM_FILE_NAME, target_path))
            return fail("realpath"), not_saved();
        path = target_path;
    }
    // Only a regular file is replaced; a FIFO, a device or a folder of that
    // name is refused without being opened.
    if (stat(path, &st) != 0) {
        if (errno != ENOENT)
            return fail("stat"), not_saved();
        // No file yet, so nothing to back up in this run: a new file,
        // complete before it bears the name.
        backup_tried = true;
        if (replace_by_rename(path, default_file_mode(), nullptr) != SAVED)
            return not_saved();
        synced = rom;
        synced_mode = default_file_mode();
        disk_damaged = false;
        return 0;
    }
    if (!S_ISREG(st.st_mode)) {
        failure = {nullptr, 0, "not a regular file"};
        return not_saved();
    }
    // A file that cannot be opened for writing is not saved at all: its write
    // protection is the user's word, not to be got round by a rename.
    int fd = open_regular(path, O_WRONLY, &st);
    if (fd < 0)
        return fail("open"), not_saved();
    mode_t mode = st.st_mode & 07777;

    bool backup_is_copy = false, no_space = false;
    if (!backup_tried) {
        backup_tried = true;
        backup_is_copy = copy_into_backups(path, st, ROM_FILE_NAME);
        if (!backup_is_copy) {
            fprintf(stderr, "No backup of %s was kept (%s)\n", ROM_FILE_NAME, reason(failure));
            no_space = out_of_space(failure);
        }
    }

    // A new file renamed into place is the safer write (the old file stays
    // whole until the new one is), but it is a different file, so it is used
    // only when nobody can tell the difference:
    // - other names of the file (hard links) keep the old file after a
    //   rename: with more than one link, rewrite in place;
    // - the owner and group, for whom the file is theirs to read and write:
    //   the new file gets them with fchown, and where that is refused the
    //   file is rewritten in place;
    // - everyone else, whose access the permission bits decide: the new file
    //   gets the same bits (and no access list from the folder's default);
    // - users and groups named in an access control list, which a new file
    //   would not carry: with such a list, rewrite in place;
    // - a folder that takes no new files, or has no room for one, leaves
    //   only the rewrite in place.
    bool has_access_list = fgetxattr(fd, "system.posix_acl_access", nullptr, 0) > 0;
    SaveWay way = RENAME_NOT_POSSIBLE;
    if (st.st_nlink == 1 && !has_access_list && !no_space)
        way = replace_by_rename(path, mode, &st);
    if (way == RENAME_NO_SPACE || no_space)
        fprintf(stderr, "No room for a new file beside %s (%s): it is rewritten in place\n", ROM_FILE_NAME,
                reason(failure));
    if (way == RENAME_NOT_POSSIBLE || way == RENAME_NO_SPACE) {
        way = save_in_place(fd, path, st, backup_is_copy);
        if (way != SAVED)
            return 1;
    } else {
        close(fd);   // only read from; the rename way never wrote through it
        if (way != SAVED)
            return not_saved();
    }
    synced = rom;
    synced_mode = mode;
    disk_damaged = false;
    return 0;
}

bool rom_differs_from_disk()
{
    return disk_damaged || memcmp(rom.bytes, synced.bytes, ROM_IMAGE_SIZE) != 0;
}

const char *rescue_rom()
{
    static char fallback[PATH_MAX];
    const Content image = {rom.bytes, ROM_IMAGE_SIZE, -1};
    // Here: under the first free name of megaman3.nes.rescue,
    // megaman3.nes.rescue.1, ...; readable by no one the image was not
    // readable by.
    mode_t mode = ((synced_mode & 0666) | 0600) & default_file_mode();
    if (write_temp(AT_FDCWD, RESCUE_TEMP_PREFIX, image, mode, nullptr) == TEMP_WRITTEN
        && publish_under_free_name(AT_FDCWD, RESCUE_FILE_NAME) == 0)
        return published_name;
    // The system's temporary folder is everyone's: a fixed name there could
    // be taken, or planted as a link, by another user. mkstemp makes a new
    // file of a unique name, mode 0600, never through an existing one.
    signal(SIGXFSZ, SIG_IGN);
    snprintf(fallback, sizeof fallback, "%s/%s-XXXXXX", P_tmpdir, RESCUE_FILE_NAME);
    int fd = mkstemp(fallback);
    if (fd < 0)
        return nullptr;
    bool ok = write_all(fd, rom.bytes, ROM_IMAGE_SIZE) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok) {
        unlink(fallback);
        return nullptr;
    }
    return fallback;
}

void prepare_saving()
{
    // The first conversion to local time reads the zone files, which
    // allocates; later ones do not.
    tzset();
    // Temporaries of runs that were killed while saving are removed, where
    // provably no run is writing them. Whole copies are left where they are,
    // and named, for the user to judge.
    remove_stale_temporaries(AT_FDCWD, IMAGE_TEMP_PREFIX);
    remove_stale_temporaries(AT_FDCWD, RESCUE_TEMP_PREFIX);
    struct stat st;
    if (lstat(ROM_FILE_NAME, &st) == 0 && S_ISLNK(st.st_mode) && realpath(ROM_FILE_NAME, target_path)) {
        const char *name = split_path(target_path);
        snprintf(temp_prefix, sizeof temp_prefix, "%s%s", name, TEMP_SUFFIX);
        int folder = open(folder_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            remove_stale_temporaries(folder, temp_prefix);
            close(folder);
        }
    }
    bool made;
    int folder = open_backups_folder(false, &made);
    if (folder < 0)
        return;
    remove_stale_temporaries(folder, IMAGE_TEMP_PREFIX);
    DIR *dir = fdopendir(folder);
    if (!dir) {
        close(folder);
        return;
    }
    size_t stem = strlen(COPY_NAME);
    while (dirent *entry = readdir(dir))
        if (strncmp(entry->d_name, COPY_NAME, stem) == 0 && entry->d_name[stem] == '.')
            fprintf(stderr, "%s/%s holds %s as it stood before a save that did not finish: see README.TXT\n",
                    BACKUP_FOLDER_NAME, entry->d_name, ROM_FILE_NAME);
    closedir(dir);
}
