// quorvik-tool git-setup: makes the repository it runs in diff and merge
// images through this program. It writes
//   .gitattributes (at the top):  *.nes diff=quorvik merge=quorvik
//   the repository's config:      diff.quorvik.textconv = <tool> text
//                                 merge.quorvik.name    = <a description>
//                                 merge.quorvik.driver  = <tool> merge --git %O %A %B
// and says what it changed; what is already so is left alone. <tool> is
// "quorvik-tool" when that name on PATH is this very program (an installed
// one keeps working after an upgrade), else this program's absolute path
// (a build tree's), quoted for the shell git runs the drivers with.
#include <CLI/CLI.hpp>

#include <cstring>

#include "io/host.h"
#include "tool/cli/commands.h"
#include "tool/tool.h"

constexpr const char *ATTRIBUTES_LINE = "*.nes diff=quorvik merge=quorvik";
constexpr const char *ATTRIBUTES_FILE = ".gitattributes";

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

static bool has_attributes_line(const std::string &text)
{
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (line == ATTRIBUTES_LINE)
            return true;
        start = end + 1;
    }
    return false;
}

static int run_git_setup()
{
    std::string top;
    int status = run_git({"rev-parse", "--show-toplevel"}, top);
    if (status < 0) {
        tool_error("git-setup: cannot run git: is it installed?");
        return STATUS_ERROR;
    }
    if (status != 0 || top.empty()) {
        tool_error("git-setup: not inside a git work tree; run it in the repository that keeps the image");
        return STATUS_ERROR;
    }

    std::string path = top + "/" + ATTRIBUTES_FILE;
    // git reads no attributes through a link, and the file behind one is
    // not this repository's to change; nor is anything but a file.
    if (is_symbolic_link(path)) {
        tool_error("git-setup: %s is a symbolic link, which git does not read; nothing written: make it a file of "
                   "its own",
                   path.c_str());
        return STATUS_ERROR;
    }
    if (path_exists(path) && !is_regular_file(path)) {
        tool_error("git-setup: %s is not a regular file; nothing written", path.c_str());
        return STATUS_ERROR;
    }
    std::vector<uint8_t> bytes;
    if (path_exists(path) && !read_input_file(path, bytes))
        return STATUS_ERROR;
    std::string attributes(bytes.begin(), bytes.end());
    if (has_attributes_line(attributes)) {
        printf("%s: already has '%s'\n", path.c_str(), ATTRIBUTES_LINE);
    } else {
        if (!attributes.empty() && attributes.back() != '\n')
            attributes += '\n';
        attributes += std::string(ATTRIBUTES_LINE) + "\n";
        if (!write_output_file(path, attributes.data(), attributes.size(), true))
            return STATUS_ERROR;
        printf("%s: added '%s'\n", path.c_str(), ATTRIBUTES_LINE);
    }

    const std::string self = own_path();
    const std::string tool = self.empty() ? TOOL_NAME : command_name(TOOL_NAME, self);
    const std::pair<std::string, std::string> settings[] = {
        {"diff.quorvik.textconv", tool + " text"},
        {"merge.quorvik.name", "quorvik-tool merge: images by levels, sprites and tiles"},
        {"merge.quorvik.driver", tool + " merge --git %O %A %B"},
    };
    for (const auto &setting : settings) {
        std::string value;
        bool present = run_git({"config", "--local", "--get", setting.first}, value) == 0;
        if (present && value == setting.second) {
            printf("git config %s: already '%s'\n", setting.first.c_str(), value.c_str());
            continue;
        }
        std::string ignored;
        if (run_git({"config", "--local", setting.first, setting.second}, ignored) != 0) {
            tool_error("git-setup: git config %s could not be set", setting.first.c_str());
            return STATUS_ERROR;
        }
        if (present)
            printf("git config %s: set to '%s' (was '%s')\n", setting.first.c_str(), setting.second.c_str(),
                   value.c_str());
        else
            printf("git config %s: set to '%s'\n", setting.first.c_str(), setting.second.c_str());
    }
    return STATUS_OK;
}

CommandRun add_git_setup_command(CLI::App &command)
{
    command.description("In a git repository: let git diff show images as text and git merge merge them "
                        "(.gitattributes and the repository's config; what is already so stays). Status 0, 2 trouble.");
    return [] { return run_git_setup(); };
}
