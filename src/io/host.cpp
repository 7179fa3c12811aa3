// What host.h offers alike on every system.
#include "io/host.h"

#include "io/files.h"

std::string in_folder(const std::string &folder, const std::string &name)
{
    bool ends_in_separator = !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
    return folder + (folder.empty() || ends_in_separator ? "" : "/") + name;
}

std::string program_folder()
{
    std::string path = own_path();
    size_t slash = last_separator(path);
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::string sh_word(const std::string &text)
{
    if (!text.empty() && text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                                "_-./+:,@%") == std::string::npos)
        return text;
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}
