// quorvik-tool git-setup's .gitignore: the files the editor leaves beside
// the image, which a hack's repository should neither track nor show as
// untracked. The user's own lines are never removed or reordered.
#pragma once

#include <string>
#include <vector>

struct IgnoreAdditions {
    std::string text;                  // the file with the missing lines at its end
    std::vector<std::string> added;    // those lines, in order; empty when none was missing
};

IgnoreAdditions add_editor_ignores(const std::string &gitignore);
// gitignore (the file's text, "" when there is none) with each line of
// editor_ignores() it lacks added at its end, after a comment saying whose
// they are; a line is there already as written, anchored ("/name") or
// negated ("!name": the user keeps that file). The file's line ends (LF or
// CRLF) are kept.

std::vector<std::string> editor_ignores();
// The editor's by-products as .gitignore patterns, in any folder: the
// backups folder, the rescues, the temporaries of a save and the F2
// snapshot. Not cursor.pcx and README.TXT: a hack may change or drop them.
