/*
 * Appends the editor's missing ignore patterns to a .gitignore text, leaving every existing line
 * as it is and adding a comment before them only once.
 */
#include "tool/lib/git_ignore.h"

#include "rom/rom_image.h"
#include "tool/lib/tool.h"

std::vector<std::string> editor_ignores()
{
    return {
        std::string(BACKUP_FOLDER_NAME) + "/",       // backups and before-save copies
        std::string(RESCUE_FILE_NAME) + "*",         // .rescue, .rescue.1, ... and their temporaries
        std::string(ROM_FILE_NAME) + ".saving.*",    // a save's temporaries, NAME.saving.PID-N (io/save.h)
        "snapshot.pcx",                              // the screen F2 writes
    };
}

constexpr const char *IGNORES_COMMENT = "# the quorvik editor's backups, rescues, save temporaries and F2 snapshot";

IgnoreAdditions add_editor_ignores(const std::string &gitignore)
{
    IgnoreAdditions result{gitignore, {}};
    const std::vector<std::string> lines = text_lines(gitignore);
    // Whole lines are compared, plain, anchored, negated or both; a line with trailing spaces does
    // not match.
    auto present = [&](const std::string &pattern) {
        for (const std::string &line : lines)
            if (line == pattern || line == "/" + pattern || line == "!" + pattern || line == "!/" + pattern)
                return true;
        return false;
    };
    for (const std::string &pattern : editor_ignores())
        if (!present(pattern))
            result.added.push_back(pattern);
    // Nothing missing: the text comes back unchanged, with no comment added.
    if (result.added.empty())
        return result;
    // One CRLF anywhere makes every added line end in CRLF; an empty file gets LF.
    const std::string end = gitignore.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    // Without this the comment would join the user's unended last line.
    if (!result.text.empty() && result.text.back() != '\n')
        result.text += end;
    // A comment left by an earlier run is not written twice.
    if (!present(IGNORES_COMMENT))
        result.text += IGNORES_COMMENT + end;
    for (const std::string &line : result.added)
        result.text += line + end;
    return result;
}
