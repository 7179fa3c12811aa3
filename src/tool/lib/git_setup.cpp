#include "tool/lib/git_setup.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "io/host.h"
#include "rom/rom_image.h"
#include "tool/lib/git_ignore.h"
#include "tool/lib/tool.h"

static void said(GitSetupReport &r, const std::string &line) { r.lines.push_back(line); }

constexpr const char *ATTRIBUTES_LINE = "*.nes diff=quorvik merge=quorvik";
constexpr const char *ATTRIBUTES_FILE = ".gitattributes";
constexpr const char *IGNORE_FILE = ".gitignore";

// Runs git with args, its standard output in out (line ends removed); the
// exit status, or -1 when git cannot be started.
static int run_git(const std::vector<std::string> &args, std::string &out)
{
    std::vector<std::string> argv = {"git"};
    argv.insert(argv.end(), args.begin(), args.end());
    int status = run_program(argv, out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return status;
}

// The number of the last line that is ATTRIBUTES_LINE (from 1), or 0.
static size_t attributes_line(const std::vector<std::string> &lines)
{
    size_t found = 0;
    for (size_t i = 0; i < lines.size(); i++)
        if (lines[i] == ATTRIBUTES_LINE)
            found = i + 1;
    return found;
}

// A pattern of an attributes line against a name without folders: "*",
// "?" and "[...]" (with "!" or "^" and ranges) as git takes them.
static bool glob_matches(const char *pattern, const char *name)
{
    for (; *pattern; pattern++, name++) {
        if (*pattern == '*') {
            while (pattern[1] == '*')
                pattern++;
            for (const char *rest = name;; rest++) {
                if (glob_matches(pattern + 1, rest))
                    return true;
                if (!*rest)
                    return false;
            }
        }
        if (!*name)
            return false;
        if (*pattern == '[') {
            const char *at = pattern + 1;
            bool negated = *at == '!' || *at == '^';
            at += negated;
            bool in = false;
            for (bool first = true; *at && (first || *at != ']'); first = false, at++) {
                if (at[1] == '-' && at[2] && at[2] != ']') {
                    in = in || (*name >= *at && *name <= at[2]);
                    at += 2;
                } else {
                    in = in || *name == *at;
                }
            }
            if (!*at || in == negated)
                return false;
            pattern = at;
        } else if (*pattern == '\\' && pattern[1]) {
            if (*++pattern != *name)
                return false;
        } else if (*pattern != '?' && *pattern != *name) {
            return false;
        }
    }
    return !*name;
}

// The line is one for the image at the top of the work tree and sets,
// unsets or unspecifies diff or merge (binary unsets both).
static bool touches_drivers(const std::string &line)
{
    std::vector<std::string> words;
    for (size_t at = 0; (at = line.find_first_not_of(" \t", at)) != std::string::npos;) {
        size_t end = line.find_first_of(" \t", at);
        words.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end;
    }
    if (words.empty() || words[0][0] == '#' || words[0][0] == '"' || words[0].rfind("[attr]", 0) == 0)
        return false;
    std::string pattern = words[0];
    while (pattern.rfind("**/", 0) == 0)
        pattern.erase(0, 3);
    if (pattern[0] == '/')
        pattern.erase(0, 1);
    if (pattern.find('/') != std::string::npos || !glob_matches(pattern.c_str(), ROM_FILE_NAME))
        return false;
    for (size_t i = 1; i < words.size(); i++) {
        std::string name = words[i].substr(words[i][0] == '-' || words[i][0] == '!');
        name = name.substr(0, name.find('='));
        if (name == "diff" || name == "merge" || name == "binary")
            return true;
    }
    return false;
}

constexpr const char *HOOK_MARK = "# quorvik-tool check on every staged image";

// The hook, a POSIX shell script (git runs hooks with its own sh on Windows
// too), with @TOOL@ for the program's command word. Each staged image is
// checked as it is staged (the index's blob, not the work tree's file).
constexpr const char *PRE_COMMIT_HOOK = R"(#!/bin/sh
# quorvik-tool check on every staged image
# Added by quorvik-tool git-setup --pre-commit: a commit stops when a staged
# .nes image has an error (warnings are shown only). git commit --no-verify
# commits anyway.
failed=0
list=$(git -c core.quotepath=off diff --cached --name-only --diff-filter=ACMR -- '*.nes') || exit 1
IFS='
'
set -f
for name in $list; do
    git cat-file blob ":$name" | @TOOL@ check --name="$name" -
    status=$?
    if [ "$status" -ne 0 ]; then
        failed=1
    fi
done
if [ "$failed" -ne 0 ]; then
    echo "commit stopped: quorvik-tool check found an error in a staged image" >&2
    exit 1
fi
exit 0
)";

// The pre-commit hook into the repository's hooks folder (core.hooksPath
// when set). GIT_SETUP_HOOK_KEPT when a hook of another is there, kept.
static GitSetupResult add_pre_commit_hook(const std::string &top, const std::string &tool, GitSetupReport &r)
{
    // core.hooksPath is relative to the work tree's top, where hooks run;
    // git's own hooks folder comes relative to here.
    std::string folder;
    if (run_git({"config", "--get", "core.hooksPath"}, folder) == 0 && !folder.empty()) {
        bool absolute = folder[0] == '/' || (folder.size() > 1 && folder[1] == ':');
        if (!absolute)
            folder = top + "/" + folder;
    } else if (run_git({"rev-parse", "--git-path", "hooks"}, folder) != 0 || folder.empty()) {
        r.refusal = printed("git does not say where the repository's hooks are");
        return GIT_SETUP_REFUSED;
    }
    std::string path = folder + "/pre-commit";
    if (path_exists(path)) {
        std::vector<uint8_t> bytes;
        if (!read_input_file(path, bytes, r.refusal))
            return GIT_SETUP_REFUSED;
        if (std::string(bytes.begin(), bytes.end()).find(HOOK_MARK) != std::string::npos) {
            said(r, printed("%s: already runs quorvik-tool check", path.c_str()));
            return GIT_SETUP_DONE;
        }
        said(r, printed("%s: a pre-commit hook is already there: kept as it is. To check images, add to it:\n"
               "    git diff --cached --name-only -- '*.nes' | while read -r f; do git cat-file blob \":$f\" | "
               "%s check --name=\"$f\" - || exit 1; done",
               path.c_str(), tool.c_str()));
        return GIT_SETUP_HOOK_KEPT;
    }
    if (!path_exists(folder))
        make_folder(folder);
    std::string hook = PRE_COMMIT_HOOK;
    hook.replace(hook.find("@TOOL@"), 6, tool);
    if (!write_output_file(path, hook.data(), hook.size(), false, r.refusal))
        return GIT_SETUP_REFUSED;
#ifndef _WIN32
    if (chmod(path.c_str(), 0755) != 0) {
        r.refusal = printed("%s: chmod: %s", path.c_str(), strerror(errno));
        return GIT_SETUP_REFUSED;
    }
#endif
    said(r, printed("%s: added, runs quorvik-tool check on every staged .nes image and stops a commit on an error",
           path.c_str()));
    return GIT_SETUP_DONE;
}

// "FILE line N ('...')" for each line of text from line after on (from 1)
// that decides the drivers, joined by ", ".
static std::string deciding_lines(const std::string &file, const std::string &text, size_t after)
{
    std::string named;
    std::vector<std::string> lines = text_lines(text);
    for (size_t i = after; i < lines.size(); i++)
        if (lines[i] != ATTRIBUTES_LINE && touches_drivers(lines[i]))
            named += (named.empty() ? "" : ", ") + file + " line " + std::to_string(i + 1) + " ('" + lines[i] + "')";
    return named;
}

// What git takes for the image at the top of the work tree: "diff: X,
// merge: Y" as git check-attr says them; "" when it cannot tell.
static std::string drivers_in_effect(const std::string &top)
{
    std::string out;
    if (run_git({"-C", top, "check-attr", "diff", "merge", "--", ROM_FILE_NAME}, out) != 0)
        return "";
    std::string said;
    for (const std::string &line : text_lines(out)) {
        size_t value = line.rfind(": ");
        size_t name = value == std::string::npos || value == 0 ? std::string::npos : line.rfind(": ", value - 1);
        if (name != std::string::npos)
            said += (said.empty() ? "" : ", ") + line.substr(name + 2);
    }
    return said;
}

// The editor's by-products the top .gitignore lacks, added at its end; the
// user's lines stay as they are. Refused, as .gitattributes is, when the
// file is a link (git reads none through one) or no regular file.
// The text of a file git reads at the top of the work tree ("" when there
// is none). git reads none through a link, and the file behind one is not
// this repository's to change; nor is anything but a file: refused, with
// `kept` saying what was left undone.
static bool read_own_file(const std::string &path, const char *kept, std::string &text, GitSetupReport &r)
{
    if (is_symbolic_link(path)) {
        r.refusal = path + " is a symbolic link, which git does not read; " + kept + ": make it a file of its own";
        return false;
    }
    if (path_exists(path) && !is_regular_file(path)) {
        r.refusal = path + " is not a regular file; " + kept;
        return false;
    }
    std::vector<uint8_t> bytes;
    if (path_exists(path) && !read_input_file(path, bytes, r.refusal))
        return false;
    text.assign(bytes.begin(), bytes.end());
    return true;
}

static GitSetupResult add_ignores(const std::string &top, GitSetupReport &r)
{
    const std::string path = top + "/" + IGNORE_FILE;
    std::string gitignore;
    if (!read_own_file(path, "not changed", gitignore, r))
        return GIT_SETUP_REFUSED;
    IgnoreAdditions ignores = add_editor_ignores(gitignore);
    const char *what = "the editor's backups, rescues, save temporaries and F2 snapshot";
    if (ignores.added.empty()) {
        said(r, printed("%s: already ignores %s", path.c_str(), what));
        return GIT_SETUP_DONE;
    }
    if (!write_output_file(path, ignores.text.data(), ignores.text.size(), true, r.refusal))
        return GIT_SETUP_REFUSED;
    std::string added;
    for (const std::string &line : ignores.added)
        added += (added.empty() ? "'" : ", '") + line + "'";
    said(r, printed("%s: added %s (%s)", path.c_str(), added.c_str(), what));
    return GIT_SETUP_DONE;
}

static GitSetupResult run_steps(bool pre_commit, const std::string &tool, GitSetupReport &r)
{
    std::string top;
    int status = run_git({"rev-parse", "--show-toplevel"}, top);
    if (status < 0) {
        r.refusal = printed("cannot run git: is it installed?");
        return GIT_SETUP_REFUSED;
    }
    if (status != 0 || top.empty()) {
        r.refusal = printed("not inside a git work tree; run it in the repository that keeps the image");
        return GIT_SETUP_REFUSED;
    }

    std::string path = top + "/" + ATTRIBUTES_FILE, attributes;
    if (!read_own_file(path, "nothing written", attributes, r))
        return GIT_SETUP_REFUSED;
    const std::string wanted = "diff: quorvik, merge: quorvik";
    const std::string in_effect = drivers_in_effect(top);
    if (in_effect.empty()) {
        r.refusal = printed("git check-attr cannot tell what git does with %s", ROM_FILE_NAME);
        return GIT_SETUP_REFUSED;
    }
    const size_t own_line = attributes_line(text_lines(attributes));
    if (in_effect == wanted) {
        if (own_line)
            said(r, printed("%s: already has '%s'", path.c_str(), ATTRIBUTES_LINE));
        else
            said(r, printed("%s: already gives %s %s", path.c_str(), ROM_FILE_NAME, in_effect.c_str()));
    } else {
        // Lines after the quorvik line, or after where it would be added
        // (the last of .gitattributes), and the repository's own
        // info/attributes, which git reads last.
        std::string info_path, info_text, ignored_problem;
        std::vector<uint8_t> info;
        if (run_git({"rev-parse", "--git-path", "info/attributes"}, info_path) == 0 && is_regular_file(info_path)
            && read_input_file(info_path, info, ignored_problem))
            info_text.assign(info.begin(), info.end());
        std::string later = own_line ? deciding_lines(path, attributes, own_line) : "";
        std::string info_lines = deciding_lines(info_path, info_text, 0);
        later += (later.empty() || info_lines.empty() ? "" : ", ") + info_lines;
        if (own_line || !later.empty()) {
            r.refusal = printed("%s %s '%s': git gives %s %s; nothing written, %s is left as it is (move "
                       "or remove what overrides it)",
                       later.empty() ? "another attribute" : later.c_str(),
                       later.find(", ") == std::string::npos ? "overrides" : "override", ATTRIBUTES_LINE,
                       ROM_FILE_NAME, in_effect.c_str(), path.c_str());
            return GIT_SETUP_REFUSED;
        }
        if (!attributes.empty() && attributes.back() != '\n')
            attributes += '\n';
        attributes += std::string(ATTRIBUTES_LINE) + "\n";
        if (!write_output_file(path, attributes.data(), attributes.size(), true, r.refusal))
            return GIT_SETUP_REFUSED;
        said(r, printed("%s: added '%s'", path.c_str(), ATTRIBUTES_LINE));
        const std::string now = drivers_in_effect(top);
        if (now != wanted) {
            r.refusal = printed("yet git gives %s %s: an attribute elsewhere overrides it", ROM_FILE_NAME,
                       now.c_str());
            return GIT_SETUP_REFUSED;
        }
    }

    const std::pair<std::string, std::string> settings[] = {
        {"diff.quorvik.textconv", tool + " text"},
        {"merge.quorvik.name", "quorvik-tool merge: images by levels, sprites and tiles"},
        {"merge.quorvik.driver", tool + " merge --git %O %A %B"},
    };
    for (const auto &setting : settings) {
        std::string value;
        bool present = run_git({"config", "--local", "--get", setting.first}, value) == 0;
        if (present && value == setting.second) {
            said(r, printed("git config %s: already '%s'", setting.first.c_str(), value.c_str()));
            continue;
        }
        std::string ignored;
        if (run_git({"config", "--local", setting.first, setting.second}, ignored) != 0) {
            r.refusal = printed("git config %s could not be set", setting.first.c_str());
            return GIT_SETUP_REFUSED;
        }
        if (present)
            said(r, printed("git config %s: set to '%s' (was '%s')", setting.first.c_str(), setting.second.c_str(),
                   value.c_str()));
        else
            said(r, printed("git config %s: set to '%s'", setting.first.c_str(), setting.second.c_str()));
    }
    if (add_ignores(top, r) != GIT_SETUP_DONE)
        return GIT_SETUP_REFUSED;
    return pre_commit ? add_pre_commit_hook(top, tool, r) : GIT_SETUP_DONE;
}

GitSetupReport git_setup(bool pre_commit, const std::string &tool)
{
    GitSetupReport r;
    r.result = run_steps(pre_commit, tool, r);
    return r;
}
