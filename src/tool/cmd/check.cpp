// quorvik-tool check IMAGE [--base ORIGINAL] [--ignore RULE]... [--name NAME] [--json]:
// the findings of check_image, one line each, located as diff locates a
// byte, then a summary line:
//   0x00a15  level 0  screen_order position 5: error layout-past-bank: layout 68 lies ...
//   image: error not-editable: the file is empty: ...
//   megaman3.nes: 1 error, 0 warnings
// Status 0 without an error (warnings are printed), 1 with one, 2 trouble.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tool/lib/check.h"
#include "tool/cmd/commands.h"
#include "tool/cmd/reports.h"
#include "tool/cli/json_output.h"
#include "tool/cli/unicode_text.h"
#include "tool/lib/tool.h"

// plural(1, "error") is "1 error"; plural(0, "warning") is "0 warnings".
static std::string plural(long count, const char *word)
{
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// One finding as a JSON object; an offset below zero becomes null.
static JsonValue finding_json(const Finding &f)
{
    JsonValue levels = JsonValue::array();
    // Each pass takes the lowest set bit of the levels mask and clears it, so levels 0b1010 gives
    // [1, 3].
    for (uint32_t rest = f.levels; rest; rest &= rest - 1)
        levels.push_back(__builtin_ctz(rest));
    // f.rule indexes CHECK_RULES, which supplies the severity and the rule's name.
    const CheckRuleInfo &rule = CHECK_RULES[f.rule];
    return {{"offset", f.offset >= 0 ? JsonValue(f.offset) : JsonValue()},
            {"place", f.place},
            {"levels", levels},
            {"item", f.item},
            {"severity", rule.error ? "error" : "warning"},
            {"rule", rule.name},
            {"message", unicode_text(f.message)}};
}

// The parsed command line of check, shared by the parser's bindings and by the run and check
// callbacks. ignored holds one flag per rule number, filled from ignore by check_rules.
struct CheckOptions {
    ImageArgument image, base;
    std::string name;
    std::vector<std::string> ignore;
    bool ignored[CHECK_RULE_COUNT] = {};
    bool json = false;
};

// Turns each --ignore name into its flag. An unknown name gives one argument error listing every
// rule and fails at once; a name given twice only sets the flag again.
static bool check_rules(CheckOptions &o)
{
    for (const std::string &name : o.ignore) {
        int rule = find_check_rule(name);
        if (rule < 0) {
            std::string names;
            for (const CheckRuleInfo &info : CHECK_RULES)
                names += std::string(names.empty() ? "" : ", ") + info.name;
            argument_error("check: no rule '%s'; the rules are %s", name.c_str(), names.c_str());
            return false;
        }
        o.ignored[rule] = true;
    }
    return true;
}

static int run_check(const CheckOptions &o)
{
    const bool *ignored = o.ignored;
    // The name IMAGE is told by: --name's (standard input's own, in the
    // pre-commit hook the staged file's), else as given.
    const std::string &shown = o.name.empty() ? o.image.path : o.name;
    // Without --base, the check is given a null original.
    std::vector<Finding> findings = check_image(o.image.opened, o.base.path.empty() ? nullptr : o.base.opened.image.get());
    long errors = 0, warnings = 0, skipped = 0;
    JsonValue list = JsonValue::array();
    std::string text;
    // Ignored findings are counted but neither printed nor tallied as errors or warnings, so they
    // never change the status.
    for (const Finding &f : findings) {
        if (ignored[f.rule]) {
            skipped++;
            continue;
        }
        (CHECK_RULES[f.rule].error ? errors : warnings)++;
        if (o.json)
            list.push_back(finding_json(f));
        else
            text += finding_line(f) + "\n";
    }
    // With --json, one document replaces the text lines entirely, holding the findings and the
    // counts; base is null without --base.
    if (o.json) {
        JsonValue document;
        document["file"] = unicode_text(shown);
        document["base"] = o.base.path.empty() ? JsonValue() : JsonValue(unicode_text(o.base.path));
        document["findings"] = list;
        document["errors"] = errors;
        document["warnings"] = warnings;
        document["ignored"] = skipped;
        text = json_document(document);
    } else {
        // Example: one error, no warnings and two ignored give "image.nes: 1 error, 0 warnings, 2
        // ignored".
        text += shown + ": " + plural(errors, "error") + ", " + plural(warnings, "warning") +
                (skipped ? ", " + std::to_string(skipped) + " ignored" : "") + "\n";
    }
    // A failed write of the result is trouble, status 2, whatever was found.
    if (!print_result(text))
        return STATUS_ERROR;
    // Warnings alone leave the status at 0.
    return errors ? STATUS_NO : STATUS_OK;
}

Command add_check_command(CLI::App &command)
{
    command.description("Find what breaks the game or the editor's view of a level: layout numbers past the bank "
                        "or on its tables, sprite lists without an end or out of order, damaged end markers, "
                        "palette values that are no NES colour, and with --base changes to bytes no table names. "
                        "One line per finding, then a summary. Status 0 no error, 1 an error, 2 trouble.");
    // The options live in a shared object because add_option binds to their fields by address, and
    // both callbacks below use them after this function returns.
    auto options = std::make_shared<CheckOptions>();
    command.add_option("IMAGE", options->image.path, "the image to check")->required();
    command.add_option("--base", options->base.path, "the original image: report changed bytes that no table names")
        ->option_text("ORIGINAL");
    command.add_option("--ignore", options->ignore, "leave out the findings of this rule (repeatable)")
        ->option_text("RULE")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    command.add_option("--name", options->name, "the name to tell IMAGE by, e.g. the file read from standard input (-)")
        ->option_text("NAME");
    command.add_flag("--json", options->json, "one JSON document on standard output");
    command.footer("Rules: not-editable, layout-past-bank, sprite-list-unended (errors); layout-in-tables, "
                   "damaged-marker, sprite-screen-unshown, sprite-out-of-order, palette-not-nes, changed-unused "
                   "(warnings).");
    // An image the editor cannot work on is check's own finding, not-editable.
    options->image.refusal_is_result = true;
    Command setup{[options] { return run_check(*options); }, {&options->image, &options->base}};
    // run_check reads the ignored flags, which only check_rules fills from the --ignore names.
    setup.check = [options] { return check_rules(*options); };
    return setup;
}
