#include "io/host.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

void binary_standard_streams()
{
}

void utf8_arguments(int &, char **&)
{
}

std::string program_folder()
{
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return "";
    std::string path(exe, (size_t)n);
    return path.substr(0, path.rfind('/'));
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

bool is_program(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool name_taken(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool make_folder(const std::string &path)
{
    return mkdir(path.c_str(), 0777) == 0;
}
