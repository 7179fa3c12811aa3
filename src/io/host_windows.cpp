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
#include <cstdlib>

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

static bool is_console(DWORD stream)
{
    DWORD mode;
    return GetConsoleMode(GetStdHandle(stream), &mode) != 0;
}

constexpr size_t CONSOLE_BUFFER_SIZE = 1 << 16;

// The console's output code page before unicode_console; 0 when unchanged.
static UINT page_before;

static void put_page_back()
{
    if (page_before)
        SetConsoleOutputCP(page_before);
    page_before = 0;
}

// Ctrl+C and Ctrl+Break end the program from the system's thread: the page
// is put back first. The handler after it in line (the default) ends it.
static BOOL WINAPI put_page_back_on_break(DWORD)
{
    put_page_back();
    return FALSE;
}

void unicode_console()
{
    // The C runtime writes the bytes as they are; the console then reads
    // them as UTF-8. It reads each write alone, and the runtime's printf
    // writes an unbuffered stream a byte at a time, which would cut every
    // letter beyond ASCII in two: a console stream is buffered (flushed by
    // the program where it waits, and at exit).
    bool output = is_console(STD_OUTPUT_HANDLE), error = is_console(STD_ERROR_HANDLE);
    if (output)
        setvbuf(stdout, nullptr, _IOFBF, CONSOLE_BUFFER_SIZE);
    if (error)
        setvbuf(stderr, nullptr, _IOFBF, CONSOLE_BUFFER_SIZE);
    UINT current = GetConsoleOutputCP();
    UINT page = console_page_for_run(output, error, current);
    if (page == 0 || !SetConsoleOutputCP(page))
        return;
    page_before = current;
    atexit(put_page_back);
    SetConsoleCtrlHandler(put_page_back_on_break, TRUE);
}

int terminal_columns()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!is_console(STD_OUTPUT_HANDLE) || !GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

static volatile LONG end_asked;

// Runs on a thread the system starts. A closing console, a log-off or a
// shutdown ends the process when this returns: the program's own thread
// is given the time to finish its frame and exit, which ends this one too.
static BOOL WINAPI on_console_event(DWORD event)
{
    InterlockedExchange(&end_asked, 1);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        return TRUE;
    Sleep(END_REQUEST_WAIT_MS);
    return FALSE;
}

// A process with windows hears of a log-off or a shutdown through them
// (WM_ENDSESSION), not through its console handler: a hidden window of its
// own, on a thread of its own, answers as that handler does.
static LRESULT CALLBACK on_session_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_ENDSESSION && wparam) {
        InterlockedExchange(&end_asked, 1);
        Sleep(END_REQUEST_WAIT_MS);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

static DWORD WINAPI session_window_thread(LPVOID)
{
    WNDCLASSW kind = {};
    kind.lpfnWndProc = on_session_message;
    kind.hInstance = GetModuleHandleW(nullptr);
    kind.lpszClassName = L"quorvik session end";
    if (!RegisterClassW(&kind)
        || !CreateWindowExW(0, kind.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, kind.hInstance,
                            nullptr))
        return 0;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    return 0;
}

void catch_end_requests()
{
    SetConsoleCtrlHandler(on_console_event, TRUE);
    HANDLE thread = CreateThread(nullptr, 0, session_window_thread, nullptr, 0, nullptr);
    if (thread)
        CloseHandle(thread);
}

bool end_requested()
{
    return InterlockedCompareExchange(&end_asked, 0, 0) != 0;
}

static HANDLE open_console(const wchar_t *name)
{
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

// The console's input, where this program is the console's only process and
// a key can be read from it; else INVALID_HANDLE_VALUE.
static HANDLE own_console_input()
{
    DWORD processes[2];
    DWORD count = GetConsoleProcessList(processes, 2);
    HANDLE input = open_console(L"CONIN$");
    DWORD mode;
    bool readable = input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &mode);
    if (console_to_keep_open(count, readable))
        return input;
    if (input != INVALID_HANDLE_VALUE)
        CloseHandle(input);
    return INVALID_HANDLE_VALUE;
}

bool console_of_its_own()
{
    HANDLE input = own_console_input();
    if (input == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(input);
    return true;
}

void keep_console_open()
{
    fflush(stdout);
    fflush(stderr);
    HANDLE input = own_console_input();
    if (input == INVALID_HANDLE_VALUE)
        return;
    HANDLE output = open_console(L"CONOUT$");
    static const wchar_t PROMPT[] = L"\r\n\r\nPress a key to close this window.";
    DWORD written;
    WriteConsoleW(output, PROMPT, (DWORD)(sizeof PROMPT / sizeof PROMPT[0] - 1), &written, nullptr);
    // Keys pressed before the prompt (in the editor's window they
    // never reach the console) do not count.
    FlushConsoleInputBuffer(input);
    INPUT_RECORD record;
    DWORD n;
    while (ReadConsoleInputW(input, &record, 1, &n) && n == 1 &&
           !(record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown)) {
    }
    if (output != INVALID_HANDLE_VALUE)
        CloseHandle(output);
    CloseHandle(input);
}

std::string current_folder()
{
    DWORD size = GetCurrentDirectoryW(0, nullptr);
    std::wstring folder(size, L'\0');
    if (size == 0 || GetCurrentDirectoryW(size, &folder[0]) + 1 != size)
        return ".";
    return utf8(folder.c_str());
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

// path in full as cmd takes it: "\" between the parts, and no "\\?\"
// before a drive letter (cd refuses it).
static std::string full_windows_path(const std::string &path)
{
    std::wstring name = wide(path);
    DWORD size = name.empty() ? 0 : GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    std::wstring full(size, L'\0');
    DWORD n = size ? GetFullPathNameW(name.c_str(), size, &full[0], nullptr) : 0;
    std::string text = n > 0 && n < size ? utf8(full.substr(0, n).c_str()) : path;
    for (char &c : text)
        if (c == '/')
            c = '\\';
    if (text.rfind("\\\\?\\", 0) == 0 && text.size() > 5 && text[5] == ':')
        text.erase(0, 4);
    return text;
}

std::string start_line(const std::string &folder, const std::string &program, const std::string &typed)
{
    // A program given by its name alone is looked for along PATH.
    bool named = program.find_first_of("/\\") == std::string::npos;
    return "cd /d \"" + full_windows_path(folder) + "\" && " +
           (named ? typed : "\"" + full_windows_path(program) + "\"");
}

std::string launcher_name(const char *program)
{
    return std::string(program) + ".cmd";
}

// A batch file's text in the console's own code page (Windows' OEM page),
// which cmd reads a batch file in; made with utf8 where that page lacks a
// letter of program's name.
static std::string in_console_page(std::string (*text_of)(const std::string &, bool), const std::string &program)
{
    std::wstring text = wide(text_of(program, false));
    BOOL lacks_a_letter = FALSE;
    int n = WideCharToMultiByte(GetOEMCP(), WC_NO_BEST_FIT_CHARS, text.data(), (int)text.size(), nullptr, 0, nullptr,
                                &lacks_a_letter);
    if (n <= 0 || lacks_a_letter)
        return text_of(program, true);
    std::string oem((size_t)n, '\0');
    WideCharToMultiByte(GetOEMCP(), WC_NO_BEST_FIT_CHARS, text.data(), (int)text.size(), &oem[0], n, nullptr, nullptr);
    return oem;
}

std::string launcher_file(const std::string &program)
{
    return in_console_page(launcher_text, program);
}

std::string forwarder_file(const std::string &program)
{
    return in_console_page(forwarder_text, program);
}
