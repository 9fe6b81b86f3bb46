// SPDX-License-Identifier: MIT
#include "tools/rctl/cli/command_line.h"

#include "tools/rctl/cli/text_escape.h"

#include <algorithm>

namespace rctl {

namespace {

// Where the texts of the option lines start when every option fits before it (counted from 0).
constexpr size_t kOptionTextColumn = 16;

// A word that names an option: "--name" or "-x" with a letter; "-", "-1" and "--" do not.
bool LooksLikeOption(std::string_view word)
{
    // A lone "-" is too short and stays an operand.
    if (word.size() < 2 || word[0] != '-')
        return false;
    // For "--port" the third character decides, for "-p" the second. "--" has no third, so its
    // second dash is tested and is no letter; "-1" fails in the same way.
    const char next = word[1] == '-' && word.size() > 2 ? word[2] : word[1];
    return (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z');
}

// Matches whole words only: "--port=COM1", a shortened "--po" and joined letters such as "-vx" are
// not found. The pointer returned is into the caller's table.
const OptionSpec *FindOption(std::span<const OptionSpec> options, std::string_view word)
{
    for (const OptionSpec &option : options) {
        if (word == option.name)
            return &option;
        if (option.shortName != 0 && word.size() == 2 && word[0] == '-' &&
            word[1] == option.shortName)
            return &option;
    }
    return nullptr;
}

std::string Quoted(std::string_view word)
{
    // The word goes to a terminal: control characters in it are shown, not obeyed.
    return "'" + PrintableText(word) + "'";
}

// Gives "-p, --port NAME", or "--port NAME" without a short name. PrintOptionLines measures and
// prints this same text, so the column fits.
std::string OptionLabel(const OptionSpec &option)
{
    std::string label;
    if (option.shortName != 0)
        label = std::string("-") + option.shortName + ", ";
    label += option.name;
    if (!option.value.empty())
        label += " " + std::string(option.value);
    return label;
}

} // namespace

bool CommandLine::Has(std::string_view name) const
{
    return std::any_of(given.begin(), given.end(),
                       [&](const Given &option) { return option.name == name; });
}

const std::string *CommandLine::Value(std::string_view name) const
{
    // Searched from the end so that the last use wins: "--port COM1 --port COM2" yields COM2. The
    // pointer is into `given` and lasts only as long as that vector is unchanged.
    for (auto it = given.rbegin(); it != given.rend(); ++it) {
        if (it->name == name)
            return &it->value;
    }
    return nullptr;
}

CommandLine ParseCommandLine(const CommandSyntax &syntax, int argc, char **argv)
{
    CommandLine line;
    bool help = false;
    bool optionsEnded = false;
    // Only the first message is kept, but reading goes on after an error, as a later --help must
    // still be seen.
    const auto fail = [&](std::string message) {
        if (line.error.empty())
            line.error = std::move(message);
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (!optionsEnded && word == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && LooksLikeOption(word)) {
            // Handled before the table is searched, so --help and -h work for every command and an
            // entry of a table with either name would not be reached.
            if (word == "--help" || word == "-h") {
                help = true;
                continue;
            }
            const OptionSpec *option = FindOption(syntax.options, word);
            if (option == nullptr) {
                // Where operands may come, a dashed word was meant as an option; elsewhere every
                // word must be one, so it is only an argument the command does not take.
                fail((syntax.maxOperands == 0 ? "unknown argument " : "unknown option ") +
                     Quoted(word));
                continue;
            }
            // The name is a view of the table's text, not of argv: the text behind the option
            // table must outlive the CommandLine.
            CommandLine::Given given{option->name, {}};
            if (!option->value.empty()) {
                if (i + 1 >= argc) {
                    fail(std::string(option->name) + " needs " + std::string(option->needs));
                    continue;
                }
                // The value is consumed here, before the loop can examine it. "--port --help"
                // therefore gives the value "--help" and asks for no help.
                given.value = argv[++i];
            }
            line.given.push_back(std::move(given));
            continue;
        }
        // With maxOperands 1, the first operand finds a size of 0 and is stored, the second finds
        // 1 and is refused.
        if (line.operands.size() >= syntax.maxOperands) {
            fail((syntax.maxOperands == 0 ? "unknown argument " : "unexpected argument ") +
                 Quoted(word));
            continue;
        }
        line.operands.emplace_back(word);
    }
    // Help is tested first; `error` may still hold a message then, so callers go by `result`.
    if (help)
        line.result = ParseResult::Help;
    else if (!line.error.empty())
        line.result = ParseResult::UsageError;
    return line;
}

void PrintOptionLines(FILE *out, std::span<const OptionSpec> options)
{
    // The texts start in one column: the 17th, or two blanks after the longest option.
    size_t width = kOptionTextColumn - 2;
    // The two blanks fprintf puts before each label are not part of `width`, hence 14 at the
    // start. "-p, --port NAME" has 15 characters and raises it to 17, which puts the texts at
    // column 19, counted from 0.
    for (const OptionSpec &option : options)
        width = std::max(width, OptionLabel(option).size() + 2);
    const int column = static_cast<int>(width);
    for (const OptionSpec &option : options) {
        std::string_view help = option.help;
        std::string label = OptionLabel(option);
        // One pass for each line of the help text. An option with an empty text still gets its
        // label printed, as the end is checked after printing.
        for (;;) {
            const size_t end = help.find('\n');
            const std::string_view part = help.substr(0, end);
            std::fprintf(out, "  %-*s%.*s\n", column, label.c_str(), static_cast<int>(part.size()),
                         part.data());
            if (end == std::string_view::npos)
                break;
            help.remove_prefix(end + 1);
            // An empty label is padded to the same width, which indents continued lines to the
            // text column.
            label.clear();
        }
    }
}

int UsageError(std::string_view command, std::string_view message)
{
    // A string_view need not end in a null character: the name is copied for %s, and the message
    // is printed by its length.
    const std::string name(command);
    std::fprintf(stderr, "rctl %s: %.*s; see 'rctl %s --help'\n", name.c_str(),
                 static_cast<int>(message.size()), message.data(), name.c_str());
    return 2;
}

// For a line whose result is not Run. Anything but Help is reported as a usage error here, so a
// Run line would be reported with an empty message.
int HelpOrUsageError(const CommandSyntax &syntax, const CommandLine &line,
                     void (*printUsage)(FILE *out))
{
    if (line.result == ParseResult::Help) {
        printUsage(stdout);
        return 0;
    }
    return UsageError(syntax.command, line.error);
}

} // namespace rctl
