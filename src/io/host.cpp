// What host.h offers alike on every system.
#include "io/host.h"

std::string in_folder(const std::string &folder, const std::string &name)
{
    bool ends_in_separator = !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
    return folder + (folder.empty() || ends_in_separator ? "" : "/") + name;
}
