#include "rom/rom_image.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "gfx/caches.h"
#include "shell/editor_state.h"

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
// A rewrite in place that failed may have left the file part old, part new:
// then the image is not on disk, edited or not.
static bool disk_damaged;
static bool backup_tried;           // this run's first save has made, or tried, its backup

// Paths are built in static buffers so that saving allocates nothing.
static char target_path[PATH_MAX];
static char temp_path[PATH_MAX + 16];
static char published_name[PATH_MAX];
static uint8_t copy_buffer[0x10000];

constexpr const char *BACKUP_TEMP_NAME = "megaman3.nes.saving";   // inside BACKUP_FOLDER_NAME
constexpr const char *RESCUE_TEMP_NAME = "megaman3.nes.rescue.saving";
constexpr int FREE_NAME_TRIES = 1000;   // base, base.1 .. base.999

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

void prepare_saving()
{
    // The first conversion to local time reads the zone files, which
    // allocates; later ones do not.
    tzset();
}

bool write_all(int fd, const uint8_t *data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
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
            return false;
        if (n == 0)
            return true;
        if (!write_all(to, copy_buffer, (size_t)n))
            return false;
    }
}

static void sync_folder(int folder)
{
    fsync(folder);   // not every file system can sync a folder; the rename stands either way
}

static void sync_folder_of(const char *path)
{
    char folder[PATH_MAX];
    const char *slash = strrchr(path, '/');
    if (!slash) {
        strcpy(folder, ".");
    } else {
        size_t length = slash == path ? 1 : (size_t)(slash - path);
        memcpy(folder, path, length);
        folder[length] = 0;
    }
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        sync_folder(fd);
        close(fd);
    }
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

// Writes content to a fresh file `name` in `folder`, with permission bits
// `mode` and, when `owner` is given, its owner and group; flushed and closed.
// A temporary left by an interrupted run is stale and removed first; O_EXCL
// keeps a link planted under that name from redirecting the write.
// TEMP_NOT_MADE: the file could not be created or given that owner (nothing
// is left); TEMP_FAILED: writing it failed (nothing is left).
static TempResult write_temp(int folder, const char *name, const Content &content, mode_t mode,
                             const struct stat *owner)
{
    // A full disk is simulated, and sometimes met, as a file-size limit; its
    // signal would kill the editor in mid-write instead of failing the write.
    signal(SIGXFSZ, SIG_IGN);

    unlinkat(folder, name, 0);
    int fd = openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0)
        return TEMP_NOT_MADE;
    if (owner && fchown(fd, owner->st_uid, owner->st_gid) != 0) {
        close(fd);
        unlinkat(folder, name, 0);
        return TEMP_NOT_MADE;
    }
    bool ok = content.source >= 0 ? copy_all(content.source, fd) : write_all(fd, content.data, content.size);
    ok = ok && fchmod(fd, mode) == 0;   // after fchown, which may clear set-id bits
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok) {
        unlinkat(folder, name, 0);
        return TEMP_FAILED;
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

// Gives the complete file `temp` the first free name of base, base.1,
// base.2, ... in `folder`: no existing file is ever replaced. The name taken
// is left in published_name. 0, or -1 with the temporary removed.
static int publish_under_free_name(int folder, const char *temp, const char *base)
{
    for (int n = 0; n < FREE_NAME_TRIES; n++) {
        int length = n == 0 ? snprintf(published_name, sizeof published_name, "%s", base)
                            : snprintf(published_name, sizeof published_name, "%s.%d", base, n);
        if (length < 0 || (size_t)length >= sizeof published_name)
            break;
        if (rename_no_replace(folder, temp, published_name) == 0) {
            sync_folder(folder);
            return 0;
        }
        if (errno != EEXIST)
            break;
    }
    unlinkat(folder, temp, 0);
    return -1;
}

// Copies the image file as it stands to
// megaman3.nes.backups/megaman3.nes.YYYYMMDD-HHMMSS (a counter added on a
// clash), by way of a temporary in that folder that is renamed once complete
// and flushed. Backups are never replaced or removed. Returns false with
// errno set when no backup could be kept.
static bool back_up(const char *path, const struct stat &image)
{
    static char stamp_name[64];
    struct stat st;
    int source = open_regular(path, O_RDONLY, &st);
    if (source < 0)
        return false;
    if (st.st_dev != image.st_dev || st.st_ino != image.st_ino) {
        close(source);
        errno = ESTALE;
        return false;
    }
    bool made_folder = mkdir(BACKUP_FOLDER_NAME, 0777) == 0;
    int folder = open(BACKUP_FOLDER_NAME, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool ok = folder >= 0;
    if (ok) {
        time_t now = time(nullptr);
        struct tm local;
        ok = localtime_r(&now, &local) != nullptr;
        size_t length = strftime(stamp_name, sizeof stamp_name, "megaman3.nes.%Y%m%d-%H%M%S", &local);
        ok = ok && length > 0;
        // The backup is as readable as the image, never more.
        ok = ok && write_temp(folder, BACKUP_TEMP_NAME, {nullptr, 0, source}, image.st_mode & 0666, nullptr)
                       == TEMP_WRITTEN;
        ok = ok && publish_under_free_name(folder, BACKUP_TEMP_NAME, stamp_name) == 0;
    }
    int saved_errno = errno;
    if (folder >= 0)
        close(folder);
    close(source);
    if (!ok && made_folder)
        rmdir(BACKUP_FOLDER_NAME);   // empty: a folder this save made for nothing
    if (ok)
        sync_folder_of(BACKUP_FOLDER_NAME);
    errno = saved_errno;
    return ok;
}

// The plain rewrite: the image over the open file from its start, cut to the
// image's size, every write checked, then flushed.
static int rewrite_in_place(int fd)
{
    signal(SIGXFSZ, SIG_IGN);
    bool ok = lseek(fd, 0, SEEK_SET) == 0 && write_all(fd, rom.bytes, ROM_IMAGE_SIZE);
    ok = ok && ftruncate(fd, ROM_IMAGE_SIZE) == 0;
    ok = ok && fsync(fd) == 0;
    return ok ? 0 : -1;
}

enum SaveWay { SAVED, NOT_SAVED, RENAME_NOT_POSSIBLE };

// The new image in path + ".saving", renamed over path once complete.
static SaveWay replace_by_rename(const char *path, mode_t mode, const struct stat *owner)
{
    if ((size_t)snprintf(temp_path, sizeof temp_path, "%s.saving", path) >= sizeof temp_path)
        return RENAME_NOT_POSSIBLE;
    TempResult written = write_temp(AT_FDCWD, temp_path, {rom.bytes, ROM_IMAGE_SIZE, -1}, mode, owner);
    if (written == TEMP_NOT_MADE)
        return RENAME_NOT_POSSIBLE;
    if (written == TEMP_FAILED)
        return NOT_SAVED;
    if (rename(temp_path, path) != 0) {
        unlink(temp_path);
        return NOT_SAVED;
    }
    sync_folder_of(path);
    return SAVED;
}

int save_rom()
{
    // Through a symbolic link the link's target is saved, not the link.
    struct stat st;
    const char *path = ROM_FILE_NAME;
    if (lstat(ROM_FILE_NAME, &st) == 0 && S_ISLNK(st.st_mode)) {
        if (!realpath(ROM_FILE_NAME, target_path))
            return 1;
        path = target_path;
    }
    // Only a regular file is replaced; a FIFO, a device or a folder of that
    // name is refused without being opened.
    if (stat(path, &st) != 0) {
        if (errno != ENOENT)
            return 1;
        // No file yet, so nothing to back up in this run: a new file,
        // complete before it bears the name.
        backup_tried = true;
        if (replace_by_rename(path, default_file_mode(), nullptr) != SAVED)
            return 1;
        synced = rom;
        synced_mode = default_file_mode();
        disk_damaged = false;
        return 0;
    }
    if (!S_ISREG(st.st_mode))
        return 1;
    // A file that cannot be opened for writing is not saved at all: its write
    // protection is the user's word, not to be got round by a rename.
    int fd = open_regular(path, O_WRONLY, &st);
    if (fd < 0)
        return 1;
    mode_t mode = st.st_mode & 07777;

    if (!backup_tried) {
        backup_tried = true;
        if (!back_up(path, st))
            fprintf(stderr, "No backup of %s was kept (%s)\n", ROM_FILE_NAME, strerror(errno));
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
    //   gets the same bits;
    // - users and groups named in an access control list, which a new file
    //   would not carry: with such a list, rewrite in place;
    // - a folder that takes no new files leaves only the rewrite in place.
    bool has_access_list = fgetxattr(fd, "system.posix_acl_access", nullptr, 0) > 0;
    SaveWay way = RENAME_NOT_POSSIBLE;
    if (st.st_nlink == 1 && !has_access_list)
        way = replace_by_rename(path, mode, &st);
    bool in_place = way == RENAME_NOT_POSSIBLE;
    if (in_place)
        way = rewrite_in_place(fd) == 0 ? SAVED : NOT_SAVED;
    int closed = close(fd);
    if (way != SAVED || closed != 0) {
        disk_damaged = disk_damaged || in_place;
        return 1;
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
    if (write_temp(AT_FDCWD, RESCUE_TEMP_NAME, image, mode, nullptr) == TEMP_WRITTEN
        && publish_under_free_name(AT_FDCWD, RESCUE_TEMP_NAME, RESCUE_FILE_NAME) == 0)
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

void step_level(bool want_previous, bool want_next)
{
    if (want_previous && editor.level > 0)
        editor.level--;
    else if (want_next && editor.level < LEVEL_COUNT - 1)
        editor.level++;
    else
        return;
    editor.data_offset = level_table[editor.level].data_offset;
    editor.chr_offset = level_table[editor.level].chr_offset;
    rebuild_all();
}

void step_chr_window(int direction)
{
    if (direction < 0)
        editor.chr_offset = editor.chr_offset > CHR_WINDOW_LOWEST
                                ? editor.chr_offset - CHR_WINDOW_SIZE : CHR_WINDOW_LOWEST;
    else
        editor.chr_offset = editor.chr_offset < CHR_WINDOW_HIGHEST
                                ? editor.chr_offset + CHR_WINDOW_SIZE : CHR_WINDOW_HIGHEST;
    rebuild_all();
}
