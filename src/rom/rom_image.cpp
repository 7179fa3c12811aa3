#include "rom/rom_image.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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
static bool backup_made;   // megaman3.nes.bak has been written in this run

// Paths are built in static buffers so that saving allocates nothing.
static char target_path[PATH_MAX];
static char temp_path[PATH_MAX + 16];
static uint8_t copy_buffer[0x10000];

int load_rom()
{
    int fd = open(ROM_FILE_NAME, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 1;
    // Whatever the file holds is read over the image, up to its size; a short
    // file replaces only the leading part. A read error (a directory of that
    // name, a failing disk) is a failure, not an empty image.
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
    if (closed == 0)
        synced = rom;
    return closed;
}

static bool write_all(int fd, const uint8_t *data, size_t size)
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
        fsync(fd);   // not every file system can sync a folder; the rename stands either way
        close(fd);
    }
}

// Replaces path whole: the new content goes to path + ".saving" beside it,
// is flushed to disk and only then renamed over path, so that path is at
// every moment either the complete old file or the complete new one. The
// content is `size` bytes of `data`, or when `source` is an open file, all
// of that file. Returns 0, or -1 with path untouched and no temporary left.
static int replace_file(const char *path, const uint8_t *data, size_t size, int source, mode_t mode)
{
    // A full disk is simulated, and sometimes met, as a file-size limit; its
    // signal would kill the editor in mid-write instead of failing the write.
    signal(SIGXFSZ, SIG_IGN);

    if ((size_t)snprintf(temp_path, sizeof temp_path, "%s.saving", path) >= sizeof temp_path)
        return -1;
    // A temporary left by an interrupted save is stale: start afresh. O_EXCL
    // keeps a link planted under that name from redirecting the write.
    unlink(temp_path);
    int fd = open(temp_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    bool ok = source >= 0 ? copy_all(source, fd) : write_all(fd, data, size);
    ok = ok && fchmod(fd, mode) == 0;
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temp_path, path) == 0;
    if (!ok) {
        unlink(temp_path);
        return -1;
    }
    sync_folder_of(path);
    return 0;
}

static mode_t default_file_mode()
{
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Keeps the file as it stood before this run's first save. Returns 0 when the
// backup is written or there is nothing to back up.
static int back_up_once(const char *path, mode_t mode)
{
    if (backup_made)
        return 0;
    int source = open(path, O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return errno == ENOENT ? 0 : -1;
    int result = replace_file(BACKUP_FILE_NAME, nullptr, 0, source, mode);
    close(source);
    if (result == 0)
        backup_made = true;
    return result;
}

int save_rom()
{
    // Through a symbolic link the link's target is replaced, not the link.
    struct stat st;
    const char *path = ROM_FILE_NAME;
    bool exists = lstat(ROM_FILE_NAME, &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        if (!realpath(ROM_FILE_NAME, target_path) || stat(target_path, &st) != 0)
            return 1;
        path = target_path;
    }
    if (exists && !S_ISREG(st.st_mode))
        return 1;
    mode_t mode = exists ? (st.st_mode & 07777) : default_file_mode();

    if (back_up_once(path, mode) != 0)
        return 1;
    if (replace_file(path, rom.bytes, ROM_IMAGE_SIZE, -1, mode) != 0)
        return 1;
    synced = rom;
    return 0;
}

bool rom_differs_from_disk()
{
    return memcmp(rom.bytes, synced.bytes, ROM_IMAGE_SIZE) != 0;
}

const char *rescue_rom()
{
    static char fallback[PATH_MAX];
    if (replace_file(RESCUE_FILE_NAME, rom.bytes, ROM_IMAGE_SIZE, -1, default_file_mode()) == 0)
        return RESCUE_FILE_NAME;
    snprintf(fallback, sizeof fallback, "%s/%s", P_tmpdir, RESCUE_FILE_NAME);
    if (replace_file(fallback, rom.bytes, ROM_IMAGE_SIZE, -1, 0600) == 0)
        return fallback;
    return nullptr;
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
