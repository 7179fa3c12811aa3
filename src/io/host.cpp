// What host.h offers alike on every system.
#include "io/host.h"

#include "io/files.h"

#include <algorithm>

std::string in_folder(const std::string &folder, const std::string &name)
{
    bool ends_in_separator = !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
    std::string path = folder + (folder.empty() || ends_in_separator ? "" : "/") + name;
#ifdef _WIN32
    // Windows' own form, as Explorer and cmd show a path: "\" throughout.
    std::replace(path.begin(), path.end(), '/', '\\');
#endif
    return path;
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

constexpr unsigned UTF8_CODE_PAGE = 65001;

unsigned console_page_for_run(bool output_is_console, bool error_is_console, unsigned current_page)
{
    return (output_is_console || error_is_console) && current_page != UTF8_CODE_PAGE ? UTF8_CODE_PAGE : 0;
}

bool console_to_keep_open(unsigned console_processes, bool keys_readable)
{
    return console_processes == 1 && keys_readable;
}

// A path as a batch file names it: "\" its only separator, "%" doubled
// (it starts a variable).
static std::string batch_path(const std::string &program)
{
    std::string name;
    for (char c : program)
        name += c == '%' ? std::string("%%") : std::string(1, c == '/' ? '\\' : c);
    return name;
}

std::string launcher_text(const std::string &program, bool utf8)
{
    // %~dp0 is the file's own folder ("\" at its end, hence the
    // "."); start gives the program a console of its own, as a double-click
    // on the program would.
    std::string name = batch_path(program);
    return std::string("@echo off\r\n") + (utf8 ? "chcp 65001 >nul\r\n" : "") + "start \"\" /d \"%~dp0.\" \"" + name +
           "\"\r\n";
}

std::string forwarder_text(const std::string &program, bool utf8)
{
    // %* is every argument as typed. The console's page, read from chcp's
    // "...: 850" (or "850." in some languages), is put back after the run.
    std::string run = "\"" + batch_path(program) + "\" %*\r\n";
    if (!utf8)
        return "@echo off\r\n" + run;
    return "@echo off\r\nsetlocal\r\n"
           "for /f \"tokens=2 delims=:.\" %%p in ('chcp') do set page=%%p\r\n"
           "chcp 65001 >nul\r\n" +
           run + "set status=%errorlevel%\r\nchcp %page% >nul\r\nexit /b %status%\r\n";
}

std::string command_line_program_text(const std::string &program, const std::string &folder)
{
    return program + " is a command-line program: it runs in a command prompt (cmd),\n"
                     "with a command and its files typed after its name.\n"
                     "\n"
                     "To open a command prompt in its folder, type cmd into Explorer's address\n"
                     "bar there and press Enter, or open one from the Start menu and type\n"
                     "\n"
                     "  cd /d " + command_word(folder) + "\n"
                     "\n"
                     "Then type\n"
                     "\n"
                     "  " + program + " --help\n"
                     "\n"
                     "for its commands. README.TXT shows the everyday ones.\n";
}
