#include "tool/tool.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "rom/rom_image.h"

int tool_status = STATUS_OK;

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

bool read_input_file(const std::string &path, std::vector<uint8_t> &bytes, size_t limit)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer; fstat then
    // refuses everything that is not a regular file.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        tool_error("%s: %s", path.c_str(), strerror(errno));
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        tool_error("%s: not a regular file", path.c_str());
        close(fd);
        return false;
    }
    if ((unsigned long long)st.st_size > limit) {
        tool_error("%s: %lld bytes, more than the %zu this tool reads", path.c_str(), (long long)st.st_size,
                   limit);
        close(fd);
        return false;
    }
    bytes.clear();
    bytes.resize((size_t)st.st_size);
    size_t total = 0;
    // The size may change under us: read until end of file, within the limit.
    for (;;) {
        if (total == bytes.size()) {
            if (bytes.size() >= limit) {
                uint8_t probe;
                ssize_t more = read(fd, &probe, 1);
                if (more > 0) {
                    tool_error("%s: more than the %zu bytes this tool reads", path.c_str(), limit);
                    close(fd);
                    return false;
                }
                break;
            }
            bytes.resize(bytes.size() + std::min<size_t>(limit - bytes.size(), 0x10000));
        }
        ssize_t n = read(fd, bytes.data() + total, bytes.size() - total);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0) {
            tool_error("%s: %s", path.c_str(), strerror(errno));
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        total += (size_t)n;
    }
    bytes.resize(total);
    close(fd);
    return true;
}

bool write_output_file(const std::string &path, const void *data, size_t size, bool replace)
{
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            tool_error("%s: is a folder", path.c_str());
            return false;
        }
        if (!replace) {
            tool_error("%s: already exists (--force replaces it)", path.c_str());
            return false;
        }
    }

    // The temporary lies in the output's own folder, so that the rename is
    // one step of one file system.
    std::string folder = ".";
    std::string base = path;
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        base = path.substr(slash + 1);
    }
    std::string temp = folder + "/." + base + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back(0);
    int fd = mkstemp(name.data());
    if (fd < 0) {
        tool_error("%s: cannot write in %s: %s", path.c_str(), folder.c_str(), strerror(errno));
        return false;
    }
    // mkstemp makes the file 0600; the output gets the mode of a file the user
    // creates, as any other program's output would.
    mode_t mask = umask(0);
    umask(mask);
    bool ok = write_all(fd, (const uint8_t *)data, size);
    int saved = errno;
    ok = ok && fchmod(fd, 0666 & ~mask) == 0;
    ok = ok && fsync(fd) == 0;
    if (!ok && !saved)
        saved = errno;
    ok = close(fd) == 0 && ok;
    if (ok) {
        // Without replace, link() refuses an existing name atomically: a file
        // that appeared since the check above is not overwritten either.
        ok = replace ? rename(name.data(), path.c_str()) == 0 : link(name.data(), path.c_str()) == 0;
        saved = errno;
        if (!replace)
            unlink(name.data());
    }
    if (!ok) {
        unlink(name.data());
        tool_error("%s: cannot write: %s", path.c_str(), strerror(saved ? saved : EIO));
        return false;
    }
    return true;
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
    tool_error("%s: %s (--all writes into an existing folder)", folder.c_str(),
               !found ? "no such folder" : "not a folder");
    return false;
}

std::string json_quote(const std::string &text)
{
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = (unsigned char)text[i];
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x80 && c >= 0x20) {
                out += (char)c;
            } else if (size_t length = c >= 0x80 ? utf8_length(text, i) : 0) {
                out.append(text, i, length);
                i += length - 1;
            } else {
                // A control character, or a byte that is not UTF-8 (a name
                // or metadata in another encoding): its value as U+00XX.
                char escaped[8];
                snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            }
        }
    }
    return out + "\"";
}
