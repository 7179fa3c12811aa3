#include "tool/tool.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "rom/rom_image.h"

static void say(const char *prefix, const char *format, va_list args)
{
    fprintf(stderr, "%s: %s", TOOL_NAME, prefix);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
}

void tool_error(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    say("", format, args);
    va_end(args);
}

void tool_warning(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    say("warning: ", format, args);
    va_end(args);
}

// Set once standard input has been read: it holds one input only.
static bool standard_input_taken;

bool read_input_file(const std::string &path, std::vector<uint8_t> &bytes, size_t limit)
{
    // "-" is standard input, as cmp and diff take it. Anything else the user
    // named is opened as it is: a FIFO or /dev/fd/N is read until its writer
    // closes it, as cat would; only folders are refused.
    bool standard_input = path == "-";
    const char *name = standard_input ? "standard input" : path.c_str();
    if (standard_input && standard_input_taken) {
        tool_error("standard input is given twice; only one input can be '-'");
        return false;
    }
    int fd = standard_input ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        tool_error("%s: %s", name, strerror(errno));
        return false;
    }
    standard_input_taken = standard_input_taken || standard_input;
    auto fail = [&] {
        if (!standard_input)
            close(fd);
        return false;
    };
    struct stat st;
    if (fstat(fd, &st) != 0) {
        tool_error("%s: %s", name, strerror(errno));
        return fail();
    }
    if (S_ISDIR(st.st_mode)) {
        tool_error("%s: is a folder", name);
        return fail();
    }
    // A regular file's size is known before reading; a pipe or device shows
    // its length only as it is read, and is held to the same limit.
    size_t known = S_ISREG(st.st_mode) ? (size_t)st.st_size : 0;
    if (S_ISREG(st.st_mode) && (unsigned long long)st.st_size > limit) {
        tool_error("%s: %lld bytes, more than the %zu this tool reads", name, (long long)st.st_size, limit);
        return fail();
    }
    bytes.clear();
    bytes.resize(known);
    size_t total = 0;
    // The size may change under us: read until end of file, within the limit.
    for (;;) {
        if (total == bytes.size()) {
            if (bytes.size() >= limit) {
                uint8_t probe;
                ssize_t more;
                do
                    more = read(fd, &probe, 1);
                while (more < 0 && errno == EINTR);
                if (more > 0) {
                    tool_error("%s: more than the %zu bytes this tool reads", name, limit);
                    return fail();
                }
                break;
            }
            bytes.resize(bytes.size() + std::min<size_t>(limit - bytes.size(), 0x10000));
        }
        ssize_t n = read(fd, bytes.data() + total, bytes.size() - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            // Standard input left non-blocking by whoever started us.
            struct pollfd ready = {fd, POLLIN, 0};
            poll(&ready, 1, -1);
            continue;
        }
        if (n < 0) {
            tool_error("%s: %s", name, strerror(errno));
            return fail();
        }
        if (n == 0)
            break;
        total += (size_t)n;
    }
    bytes.resize(total);
    if (!standard_input)
        close(fd);
    return true;
}

// Writes into what is already there: standard output, a device, a FIFO.
// Such a file is never replaced, so a failed write is the device's own error.
static bool write_in_place(const std::string &path, const void *data, size_t size)
{
    int fd = path == "-" ? 1 : open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    const char *call = "open";
    bool ok = fd >= 0;
    if (ok) {
        call = "write";
        ok = write_all(fd, (const uint8_t *)data, size);
    }
    int saved = errno;
    if (fd > 1 && close(fd) != 0 && ok) {
        call = "close";
        saved = errno;
        ok = false;
    }
    if (!ok)
        tool_error("%s: %s: %s", path == "-" ? "standard output" : path.c_str(), call, strerror(saved));
    return ok;
}

bool write_output_file(const std::string &path, const void *data, size_t size, bool replace)
{
    struct stat st;
    bool exists = lstat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        tool_error("%s: is a folder", path.c_str());
        return false;
    }
    // A symbolic link to a device (/dev/stdout) is written through, too.
    if (exists && S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0)
        st.st_mode = S_IFREG;   // a dangling link: replaced as a file would be
    if (path == "-" || (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)))
        return write_in_place(path, data, size);
    if (exists && !replace) {
        tool_error("%s: already exists (--force replaces it)", path.c_str());
        return false;
    }

    // The temporary lies in the output's own folder, so that the rename is
    // one step of one file system; its name is unique to this run and locked
    // while written, so that a later run can tell a dead one's and remove it.
    std::string folder_name = ".";
    std::string base = path;
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
        folder_name = slash == 0 ? "/" : path.substr(0, slash);
        base = path.substr(slash + 1);
    }
    int folder = open(folder_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        tool_error("%s: cannot write in %s: %s", path.c_str(), folder_name.c_str(), strerror(errno));
        return false;
    }
    std::string prefix = "." + base;
    remove_stale_temporaries(folder, prefix.c_str());
    char temp[NAME_MAX + 1];
    int fd = open_temporary(folder, prefix.c_str(), temp, sizeof temp);
    if (fd < 0) {
        tool_error("%s: cannot write in %s: %s", path.c_str(), folder_name.c_str(), strerror(errno));
        close(folder);
        return false;
    }
    // The temporary is made 0600; the output gets the mode of a file the user
    // creates, as any other program's output would.
    mode_t mask = umask(0);
    umask(mask);
    const char *call = "write";
    bool ok = write_all(fd, (const uint8_t *)data, size);
    ok = ok && (call = "fchmod", fchmod(fd, 0666 & ~mask) == 0);
    ok = ok && (call = "fsync", fsync(fd) == 0);
    int saved = errno;
    if (close(fd) != 0 && ok) {
        call = "close";
        saved = errno;
        ok = false;
    }
    if (ok) {
        // Without replace, link() refuses an existing name atomically: a file
        // that appeared since the check above is not overwritten either.
        call = replace ? "rename" : "link";
        ok = replace ? renameat(folder, temp, folder, base.c_str()) == 0
                     : linkat(folder, temp, folder, base.c_str(), 0) == 0;
        saved = errno;
        if (ok)
            fsync(folder);
    }
    if (!ok || !replace)
        unlinkat(folder, temp, 0);
    close(folder);
    if (!ok) {
        if (saved == EEXIST && !replace)
            tool_error("%s: already exists (--force replaces it)", path.c_str());
        else
            tool_error("%s: cannot write: %s: %s", path.c_str(), call, strerror(saved));
        return false;
    }
    return true;
}

bool is_standard_output(const std::string &path)
{
    struct stat named, out;
    return path == "-" || (stat(path.c_str(), &named) == 0 && fstat(1, &out) == 0 && named.st_dev == out.st_dev
                           && named.st_ino == out.st_ino);
}

bool same_file(const std::string &a, const std::string &b)
{
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Length of the well-formed UTF-8 sequence at text[i] (shortest form, no
// surrogates, at most U+10FFFF), or 0 when the byte starts none.
static size_t utf8_length(const std::string &text, size_t i)
{
    auto at = [&](size_t k) { return i + k < text.size() ? (unsigned char)text[i + k] : 0u; };
    unsigned lead = at(0);
    auto follows = [&](size_t k, unsigned low, unsigned high) { return at(k) >= low && at(k) <= high; };
    if (lead >= 0xC2 && lead <= 0xDF)
        return follows(1, 0x80, 0xBF) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        unsigned low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
        return follows(1, low, high) && follows(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        unsigned low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
        return follows(1, low, high) && follows(2, 0x80, 0xBF) && follows(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

bool is_utf8(const std::string &text)
{
    for (size_t i = 0; i < text.size(); i++) {
        if ((unsigned char)text[i] < 0x80)
            continue;
        size_t length = utf8_length(text, i);
        if (!length)
            return false;
        i += length - 1;
    }
    return true;
}

std::string printed(const char *format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

bool existing_folder(const std::string &folder)
{
    struct stat st;
    bool found = stat(folder.c_str(), &st) == 0;
    if (found && S_ISDIR(st.st_mode))
        return true;
    tool_error("%s: %s (the files go into an existing folder)", folder.c_str(),
               !found ? "no such folder" : "not a folder");
    return false;
}

bool output_is_input(const std::string &output, const std::vector<std::string> &inputs)
{
    for (const std::string &input : inputs)
        if (same_file(output, input)) {
            tool_error("%s: is the input %s; write the result elsewhere", output.c_str(), input.c_str());
            return true;
        }
    return false;
}

bool none_exist(const std::vector<std::string> &paths)
{
    struct stat st;
    for (const std::string &path : paths)
        if (lstat(path.c_str(), &st) == 0) {
            tool_error("%s: already exists (--force replaces it)", path.c_str());
            return false;
        }
    return true;
}

std::string unicode_text(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = (unsigned char)text[i];
        size_t length = c >= 0x80 ? utf8_length(text, i) : 1;
        if (length) {
            out.append(text, i, length);
            i += length - 1;
        } else {
            // A byte of text in another encoding: U+00XX, two bytes in UTF-8.
            out += (char)(0xC0 | c >> 6);
            out += (char)(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool parse_option_number(const char *command, const std::string &text, int low, int high, const char *what,
                         int &value)
{
    char *end = nullptr;
    errno = 0;
    long parsed = text.empty() ? 0 : strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || errno || parsed < low || parsed > high) {
        argument_error("%s: %s must be a number from %d to %d, not '%s'", command, what, low, high, text.c_str());
        return false;
    }
    value = (int)parsed;
    return true;
}
