#include "io/posix_files.h"
#include "io/output_steps.h"
#include "io/temporary_names.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

constexpr int FREE_NAME_TRIES = 1000;   // base, base.1 .. base.999, and as many temporary names
constexpr size_t TEMP_ID_ROOM = 24;     // ".PID-N" at its longest, with room to spare
constexpr const char *ACCESS_LIST = "system.posix_acl_access";

static bool fail(IoFailure &failure, const char *call)
{
    failure = {call, errno, nullptr};
    return false;
}

static IoOutcome refused(std::string message)
{
    return {false, std::move(message)};
}

// A fresh buffer's pages are mapped one fault at a time as they are first
// written; asked for at once, they are mapped in one call, which costs the
// read of a whole image far less (a fault is dear, the more so on a virtual
// machine). Kernels before 5.14 do not know the request and fault as before.
static void map_pages_now(uint8_t *data, size_t size)
{
#ifdef MADV_POPULATE_WRITE
    const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
    uintptr_t from = (uintptr_t)data & ~(page - 1), to = ((uintptr_t)data + size + page - 1) & ~(page - 1);
    madvise((void *)from, to - from, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)size;
#endif
}

IoOutcome read_input(const std::string &path, std::vector<uint8_t> &bytes, size_t limit)
{
    // Anything the user named is opened as it is: a FIFO or /dev/fd/N is
    // read until its writer closes it, as cat would; only folders are refused.
    bool standard_input = path == "-";
    const std::string name = standard_input ? "standard input" : shown_name(path);
    int fd = standard_input ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return refused(name + ": " + strerror(errno));
    auto done = [&](IoOutcome outcome) {
        if (!standard_input)
            close(fd);
        return outcome;
    };
    struct stat st;
    if (fstat(fd, &st) != 0)
        return done(refused(name + ": " + strerror(errno)));
    if (S_ISDIR(st.st_mode))
        return done(refused(name + ": is a folder"));
    // A regular file's size is known before reading; a pipe or device shows
    // its length only as it is read, and is held to the same limit.
    size_t known = S_ISREG(st.st_mode) ? (size_t)st.st_size : 0;
    if (S_ISREG(st.st_mode) && (unsigned long long)st.st_size > limit)
        return done(refused(name + ": " + std::to_string(st.st_size) + " bytes, more than the "
                            + std::to_string(limit) + " this tool reads"));
    bytes.clear();
    bytes.reserve(known);
    if (known > 0)
        map_pages_now(bytes.data(), known);
    bytes.resize(known);
    size_t total = 0;
    // The size may change under us: read until end of file, within the limit.
    // Once the buffer is full, one byte more tells whether the input goes on,
    // so that a file read whole at its known size is not copied into a larger
    // buffer for nothing.
    for (;;) {
        uint8_t probe;
        bool full = total == bytes.size();
        ssize_t n = full ? read(fd, &probe, 1) : read(fd, bytes.data() + total, bytes.size() - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            // Standard input left non-blocking by whoever started us.
            struct pollfd ready = {fd, POLLIN, 0};
            poll(&ready, 1, -1);
            continue;
        }
        if (n < 0)
            return done(refused(name + ": " + strerror(errno)));
        if (n == 0)
            break;
        if (full) {
            if (bytes.size() >= limit)
                return done(refused(name + ": more than the " + std::to_string(limit) + " bytes this tool reads"));
            bytes.resize(bytes.size() + std::min<size_t>(limit - bytes.size(), 0x10000));
            bytes[total] = probe;
        }
        total += (size_t)n;
    }
    bytes.resize(total);
    return done({});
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

bool copy_all(int from, int to, uint8_t *buffer, size_t size, IoFailure &failure)
{
    for (;;) {
        ssize_t n = read(from, buffer, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(failure, "read");
        if (n == 0)
            return true;
        if (!write_all(to, buffer, (size_t)n))
            return fail(failure, "write");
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
        long pid = (long)temporary_owner(entry->d_name, prefix, length);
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

void sync_folder(int folder)
{
    fsync(folder);   // not every file system can sync a folder; the rename stands either way
}

unsigned new_file_mode()
{
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

unsigned copy_mode(unsigned mode, bool access_list)
{
    return mode & (access_list ? 0606 : 0666);
}

unsigned replacement_mode(unsigned mode, bool access_list)
{
    return copy_mode(mode, access_list) | (mode & (access_list ? 0101 : 0111));
}

bool has_access_list(int fd)
{
    return fgetxattr(fd, ACCESS_LIST, nullptr, 0) > 0;
}

// Gives the new file its owner (FileOwner); a copy whose group is refused
// loses the group's bits of mode instead.
static bool give_owner(int fd, const FileOwner &owner, unsigned &mode, IoFailure &failure)
{
    if (!owner.group_only)
        return fchown(fd, owner.user, owner.group) == 0 || fail(failure, "fchown");
    if (fchown(fd, (uid_t)-1, owner.group) != 0)
        mode &= ~070u;
    return true;
}

NewFile write_new_file(int folder, const char *prefix, const Content &content, unsigned mode,
                       const FileOwner *owner, char *name, size_t name_size, IoFailure &failure)
{
    // A full disk is simulated, and sometimes met, as a file-size limit; its
    // signal would kill the process in mid-write instead of failing the write.
    signal(SIGXFSZ, SIG_IGN);

    int fd = open_temporary(folder, prefix, name, name_size);
    if (fd < 0)
        return fail(failure, "open"), NEW_FILE_NOT_MADE;
    bool made = (fremovexattr(fd, ACCESS_LIST) == 0 || errno == ENODATA || errno == ENOTSUP
                 || fail(failure, "fremovexattr"))
                && (!owner || give_owner(fd, *owner, mode, failure));
    bool ok = made && (content.source >= 0
                           ? copy_all(content.source, fd, content.buffer, content.buffer_size, failure)
                           : write_all(fd, content.data, content.size) || fail(failure, "write"));
    // After fchown, which may clear set-id bits.
    ok = ok && (fchmod(fd, (mode_t)mode) == 0 || fail(failure, "fchmod"));
    ok = ok && (fsync(fd) == 0 || fail(failure, "fsync"));
    if (close(fd) != 0 && ok)
        ok = fail(failure, "close");
    if (!ok) {
        unlinkat(folder, name, 0);
        return made ? NEW_FILE_FAILED : NEW_FILE_NOT_MADE;
    }
    return NEW_FILE_WRITTEN;
}

// Renames from to to in folder unless to exists: a rename that cannot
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

bool publish(int folder, const char *temporary, const char *name, bool replace, IoFailure &failure)
{
    if ((replace ? renameat(folder, temporary, folder, name) : rename_no_replace(folder, temporary, name)) != 0) {
        fail(failure, "rename");
        unlinkat(folder, temporary, 0);
        return false;
    }
    sync_folder(folder);
    return true;
}

// Gives the file from in folder the first free name of base, base.1, ...
// (up to base.999): renamed, or with link a second name of it; the name
// taken left in name, the folder flushed. False with errno set.
static bool take_free_name(int folder, const char *from, const char *base, char *name, size_t size, bool link)
{
    for (int n = 0; n < FREE_NAME_TRIES; n++) {
        int length = n == 0 ? snprintf(name, size, "%s", base) : snprintf(name, size, "%s.%d", base, n);
        if (length < 0 || (size_t)length >= size) {
            errno = ENAMETOOLONG;
            return false;
        }
        if ((link ? linkat(folder, from, folder, name, 0) : rename_no_replace(folder, from, name)) == 0) {
            sync_folder(folder);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool publish_under_free_name(int folder, const char *temporary, const char *base, char *name, size_t size,
                             IoFailure &failure)
{
    if (take_free_name(folder, temporary, base, name, size, false))
        return true;
    fail(failure, "rename");
    unlinkat(folder, temporary, 0);
    return false;
}

bool link_under_free_name(int folder, const char *file, const char *base, char *name, size_t size,
                          IoFailure &failure)
{
    return take_free_name(folder, file, base, name, size, true) || fail(failure, "link");
}

// What path is, through a symbolic link (/dev/stdout is one): false when
// nothing of that name exists. A dangling link counts as a file to replace.
static bool lookup(const std::string &path, struct stat &st)
{
    if (lstat(path.c_str(), &st) != 0)
        return false;
    if (S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0)
        st.st_mode = S_IFREG;
    return true;
}

OutputKind output_kind(const std::string &path)
{
    struct stat st;
    if (path == "-")
        return OUTPUT_INTO;
    if (!lookup(path, st))
        return OUTPUT_NEW;
    if (S_ISDIR(st.st_mode))
        return OUTPUT_FOLDER;
    return S_ISREG(st.st_mode) ? OUTPUT_REPLACES : OUTPUT_INTO;
}

bool written_in_place(const std::string &path)
{
    return output_kind(path) == OUTPUT_INTO;
}

// Such a file is never replaced, so a failed write is the device's own error.
bool write_into(const std::string &path, const void *data, size_t size, IoFailure &failure)
{
    int fd = path == "-" ? STDOUT_FILENO : open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    bool ok = (fd >= 0 || fail(failure, "open"))
              && (write_all(fd, (const uint8_t *)data, size) || fail(failure, "write"));
    if (fd > STDOUT_FILENO && close(fd) != 0 && ok)
        ok = fail(failure, "close");
    return ok;
}

std::string replaced_path(const std::string &path)
{
    struct stat st;
    char target[PATH_MAX];
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && stat(path.c_str(), &st) == 0
        && S_ISREG(st.st_mode) && realpath(path.c_str(), target))
        return target;
    return path;
}

OutputResult write_named(const std::string &folder_name, const std::string &name, bool replaces, const void *data,
                         size_t size, bool replace, IoFailure &failure)
{
    int folder = open(folder_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return fail(failure, "open"), OUTPUT_NO_FOLDER;
    // A new output is what any program's new file is; one that replaces a
    // file has its permission bits and, where the user may give it, its
    // group (replacement_mode).
    unsigned mode = new_file_mode();
    FileOwner group = {0, 0, true};
    const FileOwner *owner = nullptr;
    struct stat st;
    int old = replaces ? openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
    if (old >= 0 && fstat(old, &st) == 0 && S_ISREG(st.st_mode)) {
        mode = replacement_mode(st.st_mode & 0777, has_access_list(old));
        group.group = (unsigned)st.st_gid;
        owner = &group;
    }
    if (old >= 0)
        close(old);
    std::string prefix = "." + name;
    remove_stale_temporaries(folder, prefix.c_str());
    char temporary[NAME_MAX + 1];
    const Content content = {(const uint8_t *)data, size, -1, nullptr, 0};
    NewFile made = write_new_file(folder, prefix.c_str(), content, mode, owner, temporary, sizeof temporary, failure);
    bool ok = made == NEW_FILE_WRITTEN && publish(folder, temporary, name.c_str(), replace, failure);
    close(folder);
    if (ok)
        return OUTPUT_WRITTEN;
    if (made == NEW_FILE_NOT_MADE && strcmp(failure.call, "open") == 0)
        return OUTPUT_NO_FOLDER;
    if (made == NEW_FILE_WRITTEN && failure.error == EEXIST && !replace)
        return OUTPUT_TAKEN;
    return OUTPUT_FAILED;
}

bool is_standard_output(const std::string &path)
{
    struct stat named, out;
    return path == "-" || (stat(path.c_str(), &named) == 0 && fstat(STDOUT_FILENO, &out) == 0
                           && named.st_dev == out.st_dev && named.st_ino == out.st_ino);
}

bool same_file(const std::string &a, const std::string &b)
{
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev
           && sa.st_ino == sb.st_ino;
}

PathKind path_kind(const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return PATH_MISSING;
    return S_ISDIR(st.st_mode) ? PATH_FOLDER : PATH_OTHER;
}

bool path_exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool is_symbolic_link(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool is_regular_file(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_program(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string own_path()
{
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    return n > 0 ? std::string(exe, (size_t)n) : "";
}

// ---- Folders of many outputs ------------------------------------------------

// The folder part of path ("." for a bare name) and its last part.
static void split_path(const std::string &path, std::string &folder, std::string &name)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    size_t slash = trimmed.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : trimmed.substr(0, slash);
    name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

IoOutcome make_folder_beside(const std::string &path, std::string &made)
{
    std::string folder, name;
    split_path(path, folder, name);
    std::string pattern = folder + "/." + name.substr(0, 64) + ".XXXXXX";
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back('\0');
    if (!mkdtemp(text.data()))
        return refused(folder + ": mkdtemp: " + strerror(errno));
    made = text.data();
    return {};
}

IoOutcome move_folder(const std::string &from, const std::string &to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without the no-replace rename: a folder cannot be
        // linked, so the name is looked at just before.
        struct stat st;
        if (lstat(to.c_str(), &st) != 0 && errno == ENOENT && rename(from.c_str(), to.c_str()) == 0)
            return {};
        if (errno == 0 || errno == ENOENT)
            errno = EEXIST;
    }
    return refused(to + ": rename: " + strerror(errno));
}

bool folder_is_empty(const std::string &path)
{
    DIR *dir = opendir(path.c_str());
    if (!dir)
        return false;
    bool empty = true;
    for (struct dirent *entry; empty && (entry = readdir(dir));)
        empty = strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0;
    closedir(dir);
    return empty;
}

bool remove_path(const std::string &path)
{
    return unlink(path.c_str()) == 0 || (errno == EISDIR && rmdir(path.c_str()) == 0) ||
           rmdir(path.c_str()) == 0;
}
