// Windows: names are UTF-8 inside and UTF-16 at the system's calls.
#include "io/host.h"

#include "io/files.h"
#include "io/windows_files.h"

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
        texts.push_back(utf8(wide_arguments[i]));
    LocalFree(wide_arguments);
    for (std::string &text : texts)
        pointers.push_back(&text[0]);
    pointers.push_back(nullptr);
    argc = count;
    argv = pointers.data();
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
    std::string folders = utf8(path.c_str());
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

bool make_folder(const std::string &path)
{
    if (CreateDirectoryW(wide(path).c_str(), nullptr))
        return true;
    DWORD error = GetLastError();
    errno = error == ERROR_ALREADY_EXISTS ? EEXIST : error == ERROR_PATH_NOT_FOUND ? ENOENT
          : error == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return false;
}

// One argument as the C runtime's command-line parser reads it back:
// quoted when it holds a space, tab or quote, a quote escaped by a
// backslash, and backslashes doubled where they come before a quote.
static void append_argument(std::wstring &line, const std::wstring &argument)
{
    if (!line.empty())
        line += L' ';
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            backslashes++;
            continue;
        }
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

int run_program(const std::vector<std::string> &argv, std::string &output)
{
    output.clear();
    if (argv.empty())
        return -1;
    std::wstring line;
    for (const std::string &argument : argv)
        append_argument(line, wide(argument));
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE read_end, write_end;
    if (!CreatePipe(&read_end, &write_end, &inherited, 0))
        return -1;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = write_end;
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process;
    // Without an application name the first word is looked for as Windows
    // looks for programs: the program's folder, the current one, PATH.
    bool started = CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process);
    CloseHandle(write_end);
    if (!started) {
        CloseHandle(read_end);
        return -1;
    }
    char buffer[4096];
    DWORD n;
    while (ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0)
        output.append(buffer, n);
    CloseHandle(read_end);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    bool exited = GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return exited ? (int)code : -1;
}

std::string command_word(const std::string &text)
{
    // cmd takes a word in double quotes whole; a name cannot hold one.
    if (!text.empty() && text.find_first_of(" \t&|<>()^%!,;=\"") == std::string::npos)
        return text;
    return "\"" + text + "\"";
}
