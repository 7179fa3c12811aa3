// quorvik-tool git-setup [--pre-commit]: git_setup (lib/git_setup.h) in the
// repository it runs in, each line it tells on standard output; a refusal on
// standard error. Status 0, 1 when a pre-commit hook of another was kept, 2
// refused.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>

#include "tool/cmd/commands.h"
#include "tool/lib/git_setup.h"
#include "tool/lib/tool.h"

static int run_git_setup(bool pre_commit)
{
    // When own_path is empty, git_setup gets TOOL_NAME alone rather than a name built from the
    // path.
    const std::string self = own_path();
    GitSetupReport r = git_setup(pre_commit, self.empty() ? TOOL_NAME : command_name(TOOL_NAME, self));
    // Lines are printed even on a refusal, before the refusal itself.
    for (const std::string &line : r.lines)
        printf("%s\n", line.c_str());
    if (r.result == GIT_SETUP_REFUSED) {
        tool_error("git-setup: %s", r.refusal.c_str());
        return STATUS_ERROR;
    }
    // A kept pre-commit hook gives status 1; anything else that was not refused gives 0.
    return r.result == GIT_SETUP_HOOK_KEPT ? STATUS_NO : STATUS_OK;
}

Command add_git_setup_command(CLI::App &command)
{
    command.description("In a git repository: let git diff show images as text and git merge merge them "
                        "(.gitattributes and the repository's config; what is already so stays; a later .gitattributes line "
                        "that overrides the drivers is named, nothing written), and ignore the editor's backups, "
                        "rescues, save temporaries and snapshot.pcx (.gitignore). With --pre-commit, also a hook that "
                        "stops a commit whose staged image has a check error. Status 0, 1 a hook of another kept, 2 "
                        "trouble or refused.");
    // Shared, so the run lambda owns the flag after this function returns.
    auto pre_commit = std::make_shared<bool>(false);
    command.add_flag("--pre-commit", *pre_commit,
                     "also add a pre-commit hook that runs check on every staged .nes image (an existing hook is "
                     "never replaced)");
    // No check, images, inputs or outputs: run_command goes straight to run.
    return {[pre_commit] { return run_git_setup(*pre_commit); }};
}
