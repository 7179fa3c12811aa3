/*
 * Test helpers that start a program and capture its exit status and output, move bytes between
 * files and memory, build the demo ROM image, decode PNGs with libpng's simplified API, and list
 * folders. run_program wires three pipes to the child's standard streams. One poll loop then
 * drains standard output and error while it feeds standard input, and the child is reaped only
 * after both outputs end. The file helpers abort the test binary on I/O failure, while read_png
 * reports through gtest failures and returns whatever it has read.
 */
#include "tool_support.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "demo_image.h"
#include "rom/rom_image.h"

extern char **environ;

ToolRun run_tool(const std::vector<std::string> &args)
{
    return run_program(QUORVIK_TOOL, args, nullptr);
}

ToolRun run_program(const std::string &program, const std::vector<std::string> &args, const std::string *input)
{
    // argv needs mutable char pointers, so the program and args are copied into locals whose
    // buffers stay alive until posix_spawnp returns.
    std::vector<char *> argv;
    std::string name = program;
    argv.push_back(name.data());
    std::vector<std::string> copies = args;
    for (std::string &a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
        abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Without input, standard input is /dev/null, so the child reads end of file at once.
    if (input)
        posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    // File actions run in order, so the original ends are closed only after the dup2s. A child
    // that kept in_pipe[1] open would never see end of file on its input.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
        posix_spawn_file_actions_addclose(&actions, fd);
    // The test ignores SIGPIPE (a program may stop reading its input early);
    // the program gets the default back.
    signal(SIGPIPE, SIG_IGN);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &pipe_signal);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid;
    int spawned = posix_spawnp(&pid, name.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    // 127 mirrors the shell's status for a program that cannot be run.
    if (spawned != 0) {
        posix_spawn_file_actions_destroy(&actions);
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            close(fd);
        return ToolRun{127, "", "cannot start " + program + "\n"};
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close the child's ends, or reads on the output pipes would never return 0
    // and the loop would not end.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);

    // Standard input is fed while the outputs are drained, so that neither
    // side waits on a full pipe.
    ToolRun run{};
    size_t fed = 0;
    int in_fd = in_pipe[1];
    // poll ignores a negative fd, so -1 takes slot 2 out of the loop.
    if (!input || input->empty()) {
        close(in_fd);
        in_fd = -1;
    } else {
        // Non-blocking writes return a partial count or EAGAIN on a full pipe instead of stalling
        // while the child waits for its output to be drained.
        fcntl(in_fd, F_SETFL, O_NONBLOCK);
    }
    struct pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {in_fd, POLLOUT, 0}};
    std::string *sinks[2] = {&run.out, &run.err};
    int open_count = 2;
    char buffer[65536];
    // The loop ends once both outputs reach end of file; an input still open then is closed
    // afterwards.
    while (open_count > 0) {
        if (poll(fds, 3, -1) < 0)
            continue;
        for (int i = 0; i < 2; i++) {
            // POLLHUP is also read, so a closed writer yields the 0-byte read that retires its
            // slot.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, (size_t)n);
            } else {
                // A failed read is treated like end of file.
                close(fds[i].fd);
                fds[i].fd = -1;
                open_count--;
            }
        }
        if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            // If a write accepts 65536 of 100000 bytes, fed becomes 65536 and a later ready poll
            // writes the remaining 34464, then the pipe is closed.
            ssize_t n = write(fds[2].fd, input->data() + fed, input->size() - fed);
            if (n > 0)
                fed += (size_t)n;
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || fed == input->size()) {
                close(fds[2].fd);   // a reader that stopped early gets no more
                fds[2].fd = -1;
            }
        }
    }
    if (fds[2].fd >= 0)
        close(fds[2].fd);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by SIGKILL (9) reports 137.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

std::vector<uint8_t> demo_image_bytes()
{
    // The static image is filled again on every call; the caller gets a copy of its ROM_IMAGE_SIZE
    // bytes.
    static RomImage image;
    build_demo_image(image);
    return std::vector<uint8_t>(image.bytes, image.bytes + ROM_IMAGE_SIZE);
}

void write_bytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    // An empty vector's data() may be null, which fwrite must not be given.
    bool written = f && (bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
    // fclose is checked because buffered data can fail to reach the file only when it is flushed.
    if (!f || fclose(f) != 0 || !written) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        abort();
    }
}

std::unique_ptr<RomImage> rom_of(const std::vector<uint8_t> &bytes)
{
    std::unique_ptr<RomImage> image(new RomImage());
    // Longer input is cut at the array's size; shorter input fills only its own length.
    memcpy(image->bytes, bytes.data(), std::min(bytes.size(), sizeof image->bytes));
    return image;
}

std::vector<uint8_t> read_bytes(const std::string &path)
{
    std::vector<uint8_t> bytes;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
        fprintf(stderr, "cannot read %s\n", path.c_str());
        abort();
    }
    uint8_t buffer[65536];
    size_t n;
    // fread returning 0 ends the loop at end of file or on a read error alike.
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(f);
    return bytes;
}

Picture read_png(const std::string &path, bool rgb_only)
{
    Picture picture;
    png_image image;
    // The simplified API needs a zeroed png_image with its version set before begin_read.
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << path << ": " << image.message;
        return picture;
    }
    if (rgb_only) {
        EXPECT_EQ(image.format, (png_uint_32)PNG_FORMAT_RGB) << path << " is not 8-bit RGB";
    }
    // The file's format is checked first; setting RGB afterwards makes finish_read convert to it.
    image.format = PNG_FORMAT_RGB;
    picture.width = (int)image.width;
    picture.height = (int)image.height;
    // With a row stride of 0, rows are packed: a 4x2 picture takes 24 bytes, matching Picture::at.
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr))
        ADD_FAILURE() << path << ": " << image.message;
    return picture;
}

bool file_exists(const std::string &path)
{
    struct stat st;
    // lstat counts a dangling symlink as existing.
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> folder_entries(const std::string &folder)
{
    std::vector<std::string> names;
    DIR *d = opendir(folder.c_str());
    if (!d)
        return names;
    while (struct dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(d);
    // readdir returns names in no fixed order.
    std::sort(names.begin(), names.end());
    return names;
}
