// make_demo [--force] DIR
// Writes the project's demo image DIR/megaman3.nes and pointer DIR/cursor.pcx.
// DIR must exist. A file already there is kept unless --force is given, so
// that running it over a folder never destroys somebody's edited image.
// Status 0 done (files kept count as done), 1 a file not written or DIR no
// folder, 2 a bad command line (one line saying why, then the usage line).

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "demo_image.h"
#include "rom/rom_image.h"

static RomImage image;
static char path[4096];

static bool make_path(const char *dir, const char *name)
{
    int n = snprintf(path, sizeof path, "%s/%s", dir, name);
    return n > 0 && n < (int)sizeof path;
}

// Creates the file only if it is absent (O_EXCL), unless force; a partly
// written file is removed again.
static int write_file(const char *dir, const char *name, bool force, const uint8_t *bytes, size_t size)
{
    if (!make_path(dir, name)) {
        fprintf(stderr, "make_demo: path too long\n");
        return 1;
    }
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (force ? O_TRUNC : O_EXCL);
    int fd = open(path, flags, 0644);
    if (fd < 0 && errno == EEXIST) {
        fprintf(stderr, "make_demo: %s exists, kept (use --force to replace it)\n", path);
        return 0;
    }
    if (fd < 0) {
        fprintf(stderr, "make_demo: cannot create %s: %s\n", path, strerror(errno));
        return 1;
    }
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += (size_t)n;
    }
    bool ok = done == size;
    if (close(fd) != 0)
        ok = false;
    if (!ok) {
        fprintf(stderr, "make_demo: cannot write %s: %s\n", path, strerror(errno));
        unlink(path);
        return 1;
    }
    printf("%s\n", path);
    return 0;
}

static int write_cursor(const char *dir, bool force)
{
    if (!make_path(dir, "cursor.pcx")) {
        fprintf(stderr, "make_demo: path too long\n");
        return 1;
    }
    struct stat info;
    if (!force && lstat(path, &info) == 0) {
        fprintf(stderr, "make_demo: %s exists, kept (use --force to replace it)\n", path);
        return 0;
    }
    if (!write_cursor_pcx(path)) {
        fprintf(stderr, "make_demo: cannot write %s\n", path);
        unlink(path);
        return 1;
    }
    printf("%s\n", path);
    return 0;
}

static const char USAGE[] = "usage: make_demo [--force] DIR\n";

static int usage_error(const char *message, const char *word)
{
    fprintf(stderr, "make_demo: %s%s%s\n%s", message, word ? word : "", word ? "'" : "", USAGE);
    return 2;
}

int main(int argc, char **argv)
{
    bool force = false;
    const char *dir = nullptr;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            printf("%s\nWrites the demo image DIR/%s and the pointer DIR/cursor.pcx, with which the\n"
                   "editor runs in DIR. DIR must exist. A file already there is kept.\n\n"
                   "  --force   replace files that are already there\n"
                   "  --help    show this text\n",
                   USAGE, ROM_FILE_NAME);
            return 0;
        }
        if (strcmp(argv[i], "--force") == 0)
            force = true;
        else if (argv[i][0] == '-' && argv[i][1])
            return usage_error("no option '", argv[i]);
        else if (dir)
            return usage_error("takes one DIR only, not '", argv[i]);
        else
            dir = argv[i];
    }
    if (!dir || !*dir)
        return usage_error("needs DIR, the folder to write into", nullptr);
    struct stat info;
    if (stat(dir, &info) != 0 || !S_ISDIR(info.st_mode)) {
        fprintf(stderr, "make_demo: %s is not a folder\n", dir);
        return 1;
    }
    build_demo_image(image);
    int failed = write_file(dir, ROM_FILE_NAME, force, image.bytes, sizeof image.bytes);
    failed |= write_cursor(dir, force);
    return failed;
}
