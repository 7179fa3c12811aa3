// quorvik-tool git-setup: makes the repository it runs in diff and merge
// images through this program. It writes
//   .gitattributes (at the top):  *.nes diff=quorvik merge=quorvik
//   the repository's config:      diff.quorvik.textconv = <tool> text
//                                 merge.quorvik.name    = <a description>
//                                 merge.quorvik.driver  = <tool> merge --git %O %A %B
// and tells what it changed; what is already so is left alone. The top
// .gitignore gets the editor's by-products it lacks (add_editor_ignores). It
// goes by what git does (git check-attr of megaman3.nes at the top): where a
// later line, of .gitattributes or of the repository's info/attributes,
// overrides the drivers, it names that line and changes nothing, the file
// being the user's to order.
//
// With a pre-commit hook asked for, it also adds one (PRE_COMMIT_HOOK) that
// runs `check` on every staged .nes image and stops the commit on an error.
// A hook already there is never replaced: the report says so, unless it is
// this one.
#pragma once

#include <string>
#include <vector>

enum GitSetupResult { GIT_SETUP_DONE, GIT_SETUP_HOOK_KEPT, GIT_SETUP_REFUSED };

struct GitSetupReport {
    GitSetupResult result = GIT_SETUP_DONE;
    std::vector<std::string> lines;   // what was changed or found so, one line each, in order
    std::string refusal;              // GIT_SETUP_REFUSED: why it stopped; nothing after it was done
};

GitSetupReport git_setup(bool pre_commit, const std::string &tool);
// The steps above in the repository of the current folder. tool is how git
// runs this program: "quorvik-tool" when that name on PATH is this very
// program (an installed one keeps working after an upgrade), else its
// absolute path quoted for the shell git runs the drivers with.
