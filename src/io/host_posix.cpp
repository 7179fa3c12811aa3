#include "io/host.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

void binary_standard_streams()
{
}

void utf8_arguments(int &, char **&)
{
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

bool make_folder(const std::string &path)
{
    return mkdir(path.c_str(), 0777) == 0;
}
