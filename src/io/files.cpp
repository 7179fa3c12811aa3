// What files.h offers alike on every system.
#include "io/files.h"

#include "io/output_steps.h"
#include "io/temporary_names.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char *io_reason(const IoFailure &failure, char *text, size_t size)
{
    if (failure.text)
        return failure.text;
    snprintf(text, size, "%s: %s", failure.call ? failure.call : "save", strerror(failure.error));
    return text;
}

bool io_out_of_space(const IoFailure &failure)
{
#ifdef EDQUOT
    if (!failure.text && failure.error == EDQUOT)
        return true;
#endif
    return !failure.text && (failure.error == ENOSPC || failure.error == EFBIG);
}

bool is_path_separator(char c)
{
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

size_t last_separator(const std::string &path)
{
    for (size_t at = path.size(); at > 0; at--)
        if (is_path_separator(path[at - 1]))
            return at - 1;
    return std::string::npos;
}

// A name's end the eye misses: a space at either end, or a dot at its end
// (which Windows drops), but not the "." and ".." of a folder.
static bool hidden_end(const std::string &name)
{
    if (name.empty())
        return false;
    if (name.front() == ' ' || name.back() == ' ')
        return true;
    if (name.back() != '.')
        return false;
    size_t separator = last_separator(name);
    std::string last = separator == std::string::npos ? name : name.substr(separator + 1);
    return last != "." && last != "..";
}

std::string shown_name(const std::string &name)
{
#ifdef _WIN32
    const std::string quote = "\"";
#else
    const std::string quote = "'";
#endif
    return hidden_end(name) ? quote + name + quote : name;
}

static IoOutcome refused(std::string message)
{
    return {false, std::move(message)};
}

// The folder a new file of path is made in: "." for a bare name; a drive's
// root on Windows ("C:/", as "C:" alone is that drive's current folder).
static std::string folder_of(const std::string &path, size_t separator)
{
    if (separator == std::string::npos)
        return ".";
    if (separator == 0)
        return path.substr(0, 1);
    std::string folder = path.substr(0, separator);
#ifdef _WIN32
    if (folder.size() == 2 && folder[1] == ':')
        folder += '/';
#endif
    return folder;
}

IoOutcome write_output(const std::string &path, const void *data, size_t size, bool replace)
{
    OutputKind kind = output_kind(path);
    if (kind == OUTPUT_FOLDER)
        return refused(shown_name(path) + ": is a folder");
    IoFailure failure;
    if (kind == OUTPUT_INTO) {
        if (write_into(path, data, size, failure))
            return {};
        return refused((path == "-" ? "standard output" : shown_name(path)) + ": " + failure.call + ": "
                       + strerror(failure.error));
    }
    IoOutcome already = {false, shown_name(path) + ": already exists", true};
    if (kind == OUTPUT_REPLACES && !replace)
        return already;

    // The temporary lies in the output's own folder, so that the rename is
    // one step of one file system; its name is unique to this run and locked
    // while written, so that a later run can tell a dead one's and remove it.
    const std::string written = kind == OUTPUT_REPLACES ? replaced_path(path) : path;
    size_t separator = last_separator(written);
    const std::string folder = folder_of(written, separator);
    const std::string name = separator == std::string::npos ? written : written.substr(separator + 1);
    switch (write_named(folder, name, kind == OUTPUT_REPLACES, data, size, replace, failure)) {
    case OUTPUT_WRITTEN: return {};
    case OUTPUT_NO_FOLDER: return refused(shown_name(path) + ": cannot write in " + shown_name(folder) + ": " + strerror(failure.error));
    case OUTPUT_TAKEN: return already;
    case OUTPUT_FAILED: break;
    }
    return refused(shown_name(path) + ": cannot write: " + failure.call + ": " + strerror(failure.error));
}

unsigned long temporary_owner(const char *name, const char *prefix, size_t prefix_length)
{
    if (strncmp(name, prefix, prefix_length) != 0 || name[prefix_length] != '.')
        return 0;
    const char *at = name + prefix_length + 1;
    char *end;
    if (*at < '1' || *at > '9')
        return 0;
    unsigned long pid = strtoul(at, &end, 10);
    if (*end != '-' || end[1] < '0' || end[1] > '9')
        return 0;
    strtoul(end + 1, &end, 10);
    return *end == 0 ? pid : 0;
}
