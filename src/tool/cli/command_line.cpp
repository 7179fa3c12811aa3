#include "tool/cli/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sstream>

#include "io/files.h"
#include "io/host.h"
#include "tool/cli/messages.h"

// ---- Names and suggestions -----------------------------------------------

// Edits from a to b, a swap of two neighbours counting as one (optimal
// string alignment distance).
static size_t edit_distance(const std::string &a, const std::string &b)
{
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); i++)
        d[i][0] = i;
    for (size_t j = 0; j <= b.size(); j++)
        d[0][j] = j;
    for (size_t i = 1; i <= a.size(); i++)
        for (size_t j = 1; j <= b.size(); j++) {
            size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

static std::string without_dashes(const std::string &name)
{
    return name.substr(std::min(name.find_first_not_of('-'), name.size()));
}

std::string nearest_name(const std::string &typed, const std::vector<std::string> &names)
{
    // Dashes are not counted: "--jsn" is one letter away from "--json".
    std::string word = without_dashes(typed);
    std::string best;
    size_t best_distance = 3;
    for (const std::string &name : names) {
        size_t distance = edit_distance(word, without_dashes(name));
        // At most two edits, and fewer than half the letters typed.
        if (distance < best_distance && distance * 2 < word.size()) {
            best = name;
            best_distance = distance;
        }
    }
    if (best.empty() && word.size() >= 3)
        for (const std::string &name : names)
            if (without_dashes(name).compare(0, word.size(), word) == 0 &&
                (best.empty() || name.size() < best.size()))
                best = name;
    return best;
}

// "a", "a and b", "a, b and c" (or "or" for choices).
static std::string joined(const std::vector<std::string> &words, const char *last)
{
    std::string text;
    for (size_t i = 0; i < words.size(); i++) {
        if (i > 0)
            text += i + 1 == words.size() ? std::string(" ") + last + " " : ", ";
        text += words[i];
    }
    return text;
}

// "quorvik-tool", "info", "patch create": the command as the user types it.
static std::string command_name(const CLI::App &command)
{
    if (!command.get_parent())
        return TOOL_NAME;
    std::string name = command.get_name();
    for (const CLI::App *up = command.get_parent(); up->get_parent(); up = up->get_parent())
        name = up->get_name() + " " + name;
    return name;
}

static std::vector<std::string> command_names(const CLI::App &command)
{
    // The parser lists every command only through its non-const call.
    std::vector<std::string> names;
    for (const CLI::App *sub : const_cast<CLI::App &>(command).get_subcommands([](CLI::App *) { return true; }))
        names.push_back(sub->get_name());
    return names;
}

static std::vector<std::string> long_option_names(const CLI::App &command)
{
    std::vector<std::string> names;
    for (const CLI::Option *option : command.get_options())
        for (const std::string &name : option->get_lnames())
            names.push_back("--" + name);
    return names;
}

// ---- Usage ---------------------------------------------------------------

static bool takes_value(const CLI::Option *option)
{
    return option->get_items_expected_max() > 0;   // flags expect none
}

// How an option or positional is written in a usage line, without brackets:
// "IMAGE", "--json", "-o OUT.png" (the option's own text for its value, else
// its long name in capitals).
static std::string option_usage(const CLI::Option *option)
{
    std::string text;
    if (option->get_positional()) {
        text = option->get_name(true, false);
    } else {
        text = option->get_snames().empty() ? "--" + option->get_lnames().front() : "-" + option->get_snames().front();
        if (takes_value(option)) {
            std::string value = option->get_option_text();
            value.erase(0, std::min(value.find_first_not_of(' '), value.size()));
            value.erase(value.find_last_not_of(' ') + 1);
            if (value.empty()) {
                value = option->get_lnames().empty() ? "VALUE" : option->get_lnames().front();
                std::transform(value.begin(), value.end(), value.begin(),
                               [](char c) { return c == '-' ? '_' : (char)toupper((unsigned char)c); });
            }
            text += " " + value;
        }
    }
    if (option->get_expected_max() > 1)
        text += "...";
    return text;
}

std::string usage_line(const CLI::App &command)
{
    std::string line = std::string("usage: ") + TOOL_NAME;
    if (command.get_parent())
        line += " " + command_name(command);
    std::vector<std::string> subcommands = command_names(command);
    if (!subcommands.empty()) {
        std::string choices;
        for (const std::string &name : subcommands)
            choices += (choices.empty() ? "<" : "|") + name;
        return line + " " + choices + "> [<args>]";
    }
    std::vector<const CLI::Option *> options = command.get_options();
    for (bool positional : {true, false})
        for (const CLI::Option *option : options) {
            if (option == command.get_help_ptr() || option->get_positional() != positional)
                continue;
            bool required = option->get_required();
            line += " " + std::string(required ? "" : "[") + option_usage(option) + (required ? "" : "]");
        }
    return line;
}

static std::string long_or_short_name(const CLI::Option *option)
{
    return option->get_lnames().empty() ? "-" + option->get_snames().front() : "--" + option->get_lnames().front();
}

// ---- Help ------------------------------------------------------------------

constexpr size_t HELP_WIDTH = 80;          // help that is not shown on a terminal
constexpr size_t HELP_TEXT_LEAST = 20;     // what a description keeps beside the names on a narrow one

// text broken at spaces into lines of at most width columns (characters of
// UTF-8), its own line ends kept; a word longer than a line stands alone.
static std::string wrapped(const std::string &text, size_t width)
{
    std::string out;
    size_t line_start = 0, column = 0;
    for (size_t at = 0; at < text.size();) {
        if (text[at] == '\n') {
            out += '\n';
            line_start = out.size();
            column = 0;
            at++;
            continue;
        }
        size_t end = std::min(text.find_first_of(" \n", at), text.size());
        size_t columns = 0;
        for (size_t i = at; i < end; i++)
            columns += ((unsigned char)text[i] & 0xC0) != 0x80;
        if (column > 0 && column + 1 + columns > width) {
            out.erase(out.find_last_not_of(' ', out.size() - 1) + 1);
            out += '\n';
            line_start = out.size();
            column = 0;
        } else if (column > 0 || out.size() > line_start) {
            out += ' ';
            column++;
        }
        out.append(text, at, end - at);
        column += columns;
        at = end;
        while (at < text.size() && text[at] == ' ')
            at++;
    }
    return out;
}

// CLI11's help with every description, footer and option text wrapped to
// the width, descriptions beside the names in their column.
class WrappingFormatter : public CLI::Formatter {
  public:
    explicit WrappingFormatter(size_t columns) : width(columns) {}
    std::string make_description(const CLI::App *app) const override
    {
        return wrapped(CLI::Formatter::make_description(app), width);
    }
    std::string make_footer(const CLI::App *app) const override
    {
        return wrapped(CLI::Formatter::make_footer(app), width);
    }
    std::string make_subcommand(const CLI::App *sub) const override
    {
        std::stringstream out;
        CLI::detail::format_help(out, sub->get_display_name(true), wrapped(sub->get_description(), beside()),
                                 column_width_);
        return out.str();
    }
    std::string make_option_desc(const CLI::Option *option) const override
    {
        return wrapped(CLI::Formatter::make_option_desc(option), beside());
    }

  private:
    size_t width;
    size_t beside() const { return std::max(width, column_width_ + HELP_TEXT_LEAST) - column_width_; }
};

// The width of help: a terminal's less one column (a console written to its
// last column starts an empty line), else HELP_WIDTH.
static void wrap_help(CLI::App &app)
{
    int columns = terminal_columns();
    auto formatter = std::make_shared<WrappingFormatter>(columns > 1 ? (size_t)columns - 1 : HELP_WIDTH);
    std::vector<CLI::App *> commands = {&app};
    for (size_t i = 0; i < commands.size(); i++) {
        commands[i]->formatter(formatter);
        for (CLI::App *sub : commands[i]->get_subcommands([](CLI::App *) { return true; }))
            commands.push_back(sub);
    }
}

// ---- What a refused value's option takes -----------------------------------

// one_of's checks carry their words in their name, after this.
constexpr const char *CHOICES_NAME = "one of:";

CLI::Validator one_of(const std::vector<std::string> &choices)
{
    std::string name = CHOICES_NAME;
    for (const std::string &choice : choices)
        name += " " + choice;
    return CLI::IsMember(choices).name(name);
}

// The checks of an option, in the order it runs them.
static std::vector<const CLI::Validator *> checks_of(const CLI::Option &option)
{
    // The parser hands out an option's checks only through its non-const
    // call, one index at a time, and throws past the last.
    std::vector<const CLI::Validator *> checks;
    CLI::Option &unlocked = const_cast<CLI::Option &>(option);
    try {
        for (int i = 0;; i++)
            checks.push_back(unlocked.get_validator(i));
    } catch (const CLI::OptionNotFound &) {
    }
    return checks;
}

static bool check_choices(const CLI::Option &option, std::vector<std::string> &choices)
{
    const size_t prefix = strlen(CHOICES_NAME);
    for (const CLI::Validator *check : checks_of(option)) {
        const std::string &name = check->get_name();
        if (name.compare(0, prefix, CHOICES_NAME) != 0)
            continue;
        choices.clear();
        for (size_t start = prefix + 1; start <= name.size();) {
            size_t space = std::min(name.find(' ', start), name.size());
            choices.push_back(name.substr(start, space - start));
            start = space + 1;
        }
        return true;
    }
    return false;
}

// Whether every active one of checks takes the number value.
static bool checks_take(const std::vector<const CLI::Validator *> &checks, long long value)
{
    for (const CLI::Validator *check : checks) {
        std::string text = std::to_string(value);
        try {
            if (check->get_active() && !(*check)(text).empty())
                return false;
        } catch (const CLI::ValidationError &) {
            return false;
        }
    }
    return true;
}

// From a number the checks take towards one they refuse, by halving: the
// last one taken.
static long long last_taken(const std::vector<const CLI::Validator *> &checks, long long taken, long long refused)
{
    while (std::abs(refused - taken) > 1) {
        long long middle = taken + (refused - taken) / 2;
        (checks_take(checks, middle) ? taken : refused) = middle;
    }
    return taken;
}

// The whole numbers low..high the option's checks take, asked of the checks
// themselves (a CLI::Range, say): one they take near zero, then the ends of
// the run around it. False when the checks take none near zero, or numbers
// without end.
static bool checked_number_range(const CLI::Option &option, long long &low, long long &high)
{
    constexpr long long NEAR_ZERO[] = {0, 1, -1};
    constexpr long long LIMIT = 1LL << 40;   // taken this far: no range to tell
    std::vector<const CLI::Validator *> checks = checks_of(option);
    const long long *start = std::find_if(std::begin(NEAR_ZERO), std::end(NEAR_ZERO),
                                          [&](long long number) { return checks_take(checks, number); });
    if (checks.empty() || start == std::end(NEAR_ZERO))
        return false;
    low = last_taken(checks, *start, -LIMIT);
    high = last_taken(checks, *start, LIMIT);
    return low > 1 - LIMIT && high < LIMIT - 1;
}

// The option whose value the parser refused. Options run their checks and
// then store their value in the order they were added: a check that refuses
// leaves its option the first one with a value not yet run; a value its type
// cannot hold is refused as the option runs, the last one that has.
static const CLI::Option *refused_option(const CLI::App &command, const CLI::ParseError &error)
{
    bool refused_by_check = dynamic_cast<const CLI::ValidationError *>(&error);
    bool not_of_its_type = dynamic_cast<const CLI::ConversionError *>(&error);
    const CLI::Option *found = nullptr;
    for (const CLI::Option *option : command.get_options()) {
        if (option->count() == 0)
            continue;
        if (refused_by_check && !option->get_callback_run())
            return option;
        if (not_of_its_type && option->get_callback_run())
            found = option;
    }
    return found;
}

// ---- Telling what went wrong ---------------------------------------------

// The command the parser had reached: the deepest one named on the line.
static CLI::App *reached_command(CLI::App &app)
{
    CLI::App *command = &app;
    while (!command->get_subcommands().empty())
        command = command->get_subcommands().front();
    return command;
}

static bool is_option_word(const std::string &word)
{
    return word.size() > 1 && word[0] == '-';
}

// One line, without the program's name, for an error of the parser.
static std::string describe(CLI::App &app, CLI::App &command, const CLI::ParseError &error, int argc, char **argv)
{
    std::string name = command_name(command);

    // An unknown option, here or before the command's name.
    for (CLI::App *at = &command; at; at = at->get_parent())
        for (const std::string &word : at->remaining())
            if (is_option_word(word)) {
                std::string option = word.substr(0, word.find('='));
                std::string line = command_name(*at) + " has no option " + option;
                std::string near = nearest_name(option, long_option_names(*at));
                if (!near.empty())
                    return line + "; did you mean " + near + "?";
                return at == &app ? line + " (options go after the command)" : line;
            }

    std::vector<std::string> extras = command.remaining();
    std::vector<std::string> subcommands = command_names(command);
    if (!subcommands.empty() && command.get_subcommands().empty()) {
        if (extras.empty()) {
            std::string list;
            for (const std::string &sub : subcommands)
                list += (list.empty() ? "" : ", ") + sub;
            return name + " needs one of " + list;
        }
        std::string line = "'" + extras.front() + "' is not " +
                           (command.get_parent() ? "a command of " + name : std::string("a ") + TOOL_NAME + " command");
        std::string near = nearest_name(extras.front(), subcommands);
        return near.empty() ? line : line + "; did you mean " + near + "?";
    }

    std::vector<std::string> missing, positionals;
    for (const CLI::Option *option : command.get_options()) {
        if (option->get_positional())
            positionals.push_back(option->get_name(true, false));
        if (option->get_required() && option->count() == 0)
            missing.push_back(option->get_positional() ? option->get_name(true, false) : option_usage(option));
    }
    if (!missing.empty())
        return name + " needs " + joined(missing, "and");
    if (!extras.empty()) {
        if (positionals.empty())
            return name + " takes no arguments, not '" + extras.front() + "'";
        return name + " takes only " + joined(positionals, "and") + ", not '" + extras.front() + "' too";
    }

    // Options that exclude or need each other.
    for (const CLI::Option *option : command.get_options()) {
        if (option->count() == 0)
            continue;
        for (const CLI::Option *other : option->get_excludes())
            if (other->count() > 0)
                return name + " takes " + option_usage(option) + " or " + option_usage(other) + ", not both";
        for (const CLI::Option *other : option->get_needs())
            if (other->count() == 0)
                return name + " needs " + option_usage(other) + " with " + option_usage(option);
    }

    for (const CLI::Option *option : command.get_options()) {
        if (option->get_positional())
            continue;
        std::string option_name = long_or_short_name(option);
        if (option->get_expected_max() == 1 && takes_value(option) && option->count() > 1)
            return name + " takes " + option_name + " once";
        // The parser stops short only at the end of the line: the last word
        // is the option that found no value.
        if (dynamic_cast<const CLI::ArgumentMismatch *>(&error) && argc > 1 && option->check_name(argv[argc - 1]))
            return name + " needs a value after " + argv[argc - 1] + " (" + option_usage(option) + ")";
    }

    // A value refused by the option's own check, or not of its type.
    const CLI::Option *option = refused_option(command, error);
    if (option && !option->get_positional()) {
        std::string option_name = long_or_short_name(option);
        std::string value = option->results().empty() ? "" : option->results().back();
        std::vector<std::string> choices;
        long long low, high;
        if (check_choices(*option, choices))
            return name + " takes " + joined(choices, "or") + " for " + option_name + ", not '" + value + "'";
        if (checked_number_range(*option, low, high))
            return name + " takes a number from " + std::to_string(low) + " to " + std::to_string(high) + " for " +
                   option_name + ", not '" + value + "'";
        return name + " cannot take '" + value + "' for " + option_name;
    }
    // Nothing above fits: the parser's own report, after the command's name.
    return name + ": " + error.what();
}

// Words the shell split at spaces that, joined again by one space, name an
// existing file: a path typed without quotes. "" when none do.
static std::string unquoted_path(int argc, char **argv)
{
    constexpr int MOST_WORDS = 8;
    for (int first = 1; first < argc; first++) {
        std::string joined = argv[first];
        for (int next = first + 1; next < argc && next - first < MOST_WORDS; next++) {
            joined += std::string(" ") + argv[next];
            if (path_exists(joined))
                return joined;
        }
    }
    return "";
}

int run_command_line(CLI::App &app, int argc, char **argv, const std::vector<CommandRunner> &runners)
{
    wrap_help(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &error) {
        if (error.get_exit_code() == 0)   // --help and --version
            return app.exit(error);
        CLI::App &command = *reached_command(app);
        name_running_command(command.get_parent() ? command_name(command) : "");
        std::string line = describe(app, command, error, argc, argv);
        std::string path = unquoted_path(argc, argv);
        if (!path.empty())
            line += "; " + command_word(path) + " is one path: put it in quotes";
        tool_error("%s", line.c_str());
        fprintf(stderr, "%s\n", usage_line(command).c_str());
        return STATUS_ERROR;
    }
    CLI::App *command = reached_command(app);
    name_running_command(command->get_parent() ? command_name(*command) : "");
    int status = STATUS_OK;
    for (const CommandRunner &runner : runners)
        if (runner.command->parsed())
            status = runner.run();
    if (argument_error_said())
        fprintf(stderr, "%s\n", usage_line(*command).c_str());
    return status;
}

void add_palette_file_option(CLI::App &command, std::string &path)
{
    command
        .add_option("--palette-file", path,
                    "the RGB of the 64 NES colours from an emulator's palette file (192 or 1536 bytes; default: "
                    "the editor's own colours)")
        ->option_text("FILE.pal");
}
