/*
 * The POSIX side of host.h. Most console and naming calls do nothing or return names as given,
 * since names here are already bytes and no launcher is needed. End requests arrive as signals
 * that only set a flag, which end_requested reads. run_program spawns a child with its standard
 * output on a pipe, reads the pipe to its end, then waits for the child's status.
 */
#include "io/host.h"

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

void binary_standard_streams()
{
}

void utf8_arguments(int &, char **&)
{
}

void unicode_console()
{
}

int terminal_columns()
{
    struct winsize size = {};
    // 0 also when the size query fails.
    return isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

// A volatile sig_atomic_t is the type a signal handler may write and the main code read reliably.
static volatile sig_atomic_t end_asked;

static void on_end_signal(int)
{
    end_asked = 1;
}

void catch_end_requests()
{
    // sa_flags stays 0 (no SA_RESTART), so a blocking call interrupted by one of these signals
    // fails with EINTR rather than resuming.
    struct sigaction action = {};
    action.sa_handler = on_end_signal;
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGHUP, SIGTERM, SIGINT})
        sigaction(signal_number, &action, nullptr);
}

bool end_requested()
{
    return end_asked != 0;
}

void keep_console_open()
{
}

bool console_of_its_own()
{
    return false;
}

std::string current_folder()
{
    char *folder = getcwd(nullptr, 0);
    std::string path = folder ? folder : ".";
    free(folder);
    return path;
}

std::string program_file_name(const char *program)
{
    return program;
}

std::vector<std::string> program_search_folders()
{
    const char *path = getenv("PATH");
    std::string folders = path ? path : "";
    std::vector<std::string> found;
    // "<=" counts a trailing empty entry: "/bin:" gives "/bin" and "."; an empty or unset PATH
    // gives just ".".
    for (size_t start = 0; start <= folders.size();) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        std::string folder = folders.substr(start, end - start);
        found.push_back(folder.empty() ? "." : folder);
        start = end + 1;
    }
    return found;
}

bool make_folder(const std::string &path)
{
    return mkdir(path.c_str(), 0777) == 0;
}

int run_program(const std::vector<std::string> &argv, std::string &output)
{
    // posix_spawnp wants writable char pointers, hence the copies; copies is never resized, so the
    // pointers stay valid.
    std::vector<std::string> copies(argv);
    std::vector<char *> pointers;
    for (std::string &arg : copies)
        pointers.push_back(&arg[0]);
    pointers.push_back(nullptr);
    int pipe_fds[2];
    // O_CLOEXEC keeps both ends out of the child; only the dup2 onto its standard output survives
    // exec.
    if (argv.empty() || pipe2(pipe_fds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    pid_t pid;
    int spawned = posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Without this close the parent holds a write end open, and the read below would never see end
    // of file.
    close(pipe_fds[1]);
    output.clear();
    char buffer[4096];
    for (ssize_t n; spawned == 0 && (n = read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            output.append(buffer, (size_t)n);
        else if (errno != EINTR)
            break;
    }
    close(pipe_fds[0]);
    if (spawned != 0)
        return -1;
    int status = 0;
    // Retried on EINTR; a child ended by a signal yields -1.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string command_word(const std::string &text)
{
    return sh_word(text);
}

std::string start_line(const std::string &folder, const std::string &, const std::string &typed)
{
    return "cd " + sh_word(folder) + " && " + typed;
}

std::string launcher_name(const char *)
{
    return "";
}

std::string forwarder_file(const std::string &)
{
    return "";
}

std::string launcher_file(const std::string &)
{
    return "";
}
