// libFuzzer target: arbitrary bytes as cursor.pcx. The bytes are written to
// a private folder, read with load_cursor() at 15 and at 16 bits per pixel,
// and a picture that loads is drawn into a frame the way draw_frame draws the
// pointer, at a corner and at the far edge where it is clipped.
#include <allegro.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "shell/editor_state.h"

static char folder[64];
static char home[PATH_MAX];   // the fuzzer's own working folder, kept for its corpus paths
static BITMAP *frames[2];     // 640x480 at 15 and at 16 bits per pixel

static void remove_folder()
{
    if (folder[0] && chdir(folder) == 0) {
        unlink("cursor.pcx");
        if (chdir("/") == 0)
            rmdir(folder);
    }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        fprintf(stderr, "fuzz_cursor: the library did not start\n");
        exit(2);
    }
    for (int i = 0; i < 2; i++) {
        set_color_depth(i ? 16 : 15);
        frames[i] = create_bitmap(640, 480);
        if (!frames[i]) {
            fprintf(stderr, "fuzz_cursor: no memory for the frames\n");
            exit(2);
        }
        clear_bitmap(frames[i]);
    }
    snprintf(folder, sizeof folder, "/tmp/quorvik-fuzz-cursor-XXXXXX");
    if (!mkdtemp(folder) || !getcwd(home, sizeof home)) {
        fprintf(stderr, "fuzz_cursor: no private folder\n");
        exit(2);
    }
    atexit(remove_folder);
    return 0;
}

static bool write_cursor_file(const uint8_t *data, size_t size)
{
    int fd = open("cursor.pcx", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = true;
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n <= 0) {
            ok = false;
            break;
        }
        data += n;
        size -= (size_t)n;
    }
    return close(fd) == 0 && ok;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (chdir(folder) != 0) {
        fprintf(stderr, "fuzz_cursor: private folder gone\n");
        abort();
    }
    if (!write_cursor_file(data, size)) {
        fprintf(stderr, "fuzz_cursor: cannot write cursor.pcx\n");
        abort();
    }
    for (int i = 0; i < 2; i++) {
        int depth = i ? 16 : 15;
        set_color_depth(depth);
        if (!load_cursor())
            continue;
        BITMAP *cursor = caches.cursor_bitmap;
        if (bitmap_color_depth(cursor) != depth) {
            fprintf(stderr, "fuzz_cursor: cursor in %d bits, screen in %d\n", bitmap_color_depth(cursor), depth);
            abort();
        }
        masked_blit(cursor, frames[i], 0, 0, 0, 0, 16, 16);
        masked_blit(cursor, frames[i], 0, 0, 632, 472, 16, 16);
        destroy_bitmap(cursor);
        caches.cursor_bitmap = nullptr;
    }
    if (chdir(home) != 0)
        abort();
    return 0;
}
