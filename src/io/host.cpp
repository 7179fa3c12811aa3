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

constexpr unsigned UTF8_CODE_PAGE = 65001;

unsigned console_page_for_run(bool output_is_console, bool error_is_console, unsigned current_page)
{
    return (output_is_console || error_is_console) && current_page != UTF8_CODE_PAGE ? UTF8_CODE_PAGE : 0;
}

bool console_to_keep_open(unsigned console_processes, bool keys_readable)
{
    return console_processes == 1 && keys_readable;
}

std::string launcher_text(const std::string &program, bool utf8)
{
    // In a batch file "%" starts a variable; "\" is the only separator start
    // takes. %~dp0 is the file's own folder ("\" at its end, hence the
    // "."); start gives the program a console of its own, as a double-click
    // on the program would.
    std::string name;
    for (char c : program)
        name += c == '%' ? std::string("%%") : std::string(1, c == '/' ? '\\' : c);
    return std::string("@echo off\r\n") + (utf8 ? "chcp 65001 >nul\r\n" : "") + "start \"\" /d \"%~dp0.\" \"" + name +
           "\"\r\n";
}
