// Windows: names are UTF-8 inside and UTF-16 at the system's calls.
#include "io/host.h"

#include "io/files.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cerrno>
#include <cstdio>

// UTF-8 to UTF-16 and back; empty on a name that does not convert.
static std::wstring wide(const std::string &text)
{
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), (int)text.size(), nullptr, 0);
    std::wstring out((size_t)(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), (int)text.size(), &out[0], n);
    return out;
}

static std::string narrow(const std::wstring &text)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0, nullptr, nullptr);
    std::string out((size_t)(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), &out[0], n, nullptr, nullptr);
    return out;
}

void binary_standard_streams()
{
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

void utf8_arguments(int &argc, char **&argv)
{
    // Kept for the whole run, as the system's own argv is.
    static std::vector<std::string> texts;
    static std::vector<char *> pointers;
    int count = 0;
    wchar_t **wide_arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide_arguments)
        return;
    for (int i = 0; i < count; i++)
        texts.push_back(narrow(wide_arguments[i]));
    LocalFree(wide_arguments);
    for (std::string &text : texts)
        pointers.push_back(&text[0]);
    pointers.push_back(nullptr);
    argc = count;
    argv = pointers.data();
}

// files.h's own_path, path_exists and is_program for Windows, here until
// files.h's other calls have their Windows side beside them.
std::string own_path()
{
    // Long paths need more than MAX_PATH: grow until the name fits.
    std::wstring exe(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, &exe[0], (DWORD)exe.size());
        if (n == 0)
            return "";
        if (n < exe.size()) {
            exe.resize(n);
            return narrow(exe);
        }
        exe.resize(exe.size() * 2);
    }
}

std::string program_file_name(const char *program)
{
    return std::string(program) + ".exe";
}

std::vector<std::string> program_search_folders()
{
    // Windows looks in the current folder first, then along PATH.
    std::vector<std::string> found = {"."};
    DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (size == 0)
        return found;
    std::wstring path(size, L'\0');
    path.resize(GetEnvironmentVariableW(L"PATH", &path[0], size));
    std::string folders = narrow(path);
    for (size_t start = 0; start <= folders.size();) {
        size_t end = folders.find(';', start);
        if (end == std::string::npos)
            end = folders.size();
        if (end > start)
            found.push_back(folders.substr(start, end - start));
        start = end + 1;
    }
    return found;
}

bool is_program(const std::string &path)
{
    DWORD attributes = GetFileAttributesW(wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool path_exists(const std::string &path)
{
    return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool make_folder(const std::string &path)
{
    if (CreateDirectoryW(wide(path).c_str(), nullptr))
        return true;
    DWORD error = GetLastError();
    errno = error == ERROR_ALREADY_EXISTS ? EEXIST : error == ERROR_PATH_NOT_FOUND ? ENOENT
          : error == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return false;
}
