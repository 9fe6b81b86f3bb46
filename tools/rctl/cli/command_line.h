// SPDX-License-Identifier: MIT
// The one option parser of rctl's commands. Each command describes its options in a table
// (long name, short name, value, the line --help prints); the parser reads the words after the
// command's name into the options given and the operands, or says what is wrong in a sentence
// for a person. The full text of every option is in the man page (docs/man/rctl.1.scd); a test
// checks that both name the same options.
#pragma once

#include <cstddef>
#include <cstdio>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rctl {

/// One option of a command.
struct OptionSpec {
    std::string_view name;  ///< the long name with its dashes: "--port"
    char shortName = 0;     ///< 'v' for -v; 0 when there is none
    std::string_view value; ///< the value's name in --help ("NAME"); empty when it takes none
    std::string_view needs; ///< the value in words, for a missing one ("a path")
    std::string_view help;  ///< what --help says of it; '\n' starts a continued line
};

/// No limit on a command's operands.
constexpr size_t kAnyOperands = std::numeric_limits<size_t>::max();

/// What a command accepts besides --help: its options, and how many operands (words that are
/// not options: a script, an action, a mode).
struct CommandSyntax {
    std::string_view command; ///< "capture", as in "rctl capture"
    std::span<const OptionSpec> options;
    size_t maxOperands = 0;
};

/// What a command line asks for.
enum class ParseResult {
    Run,        ///< the options and operands are read: run the command
    Help,       ///< --help (or -h) was given: print the usage and exit 0
    UsageError, ///< a word is wrong: the message says which and why; exit 2
};

/// A command line read against a command's syntax.
struct CommandLine {
    ParseResult result = ParseResult::Run;
    std::string error; ///< for UsageError: what is wrong, e.g. "--port needs a path"

    /// One option as given, in order; `value` is empty for an option that takes none.
    struct Given {
        std::string_view name; ///< the long name, also when the short one was given
        std::string value;
    };
    std::vector<Given> given;
    std::vector<std::string> operands;

    /// Whether the option (long name) was given.
    bool Has(std::string_view name) const;
    /// The value of the option's last use; null when it was not given.
    const std::string *Value(std::string_view name) const;
};

/// Reads argv[1..argc) (argv[0] is the command's name) against `syntax`. An option that takes a
/// value takes the next word, whatever it is; "--" ends the options; "-" and words such as "-1"
/// are operands. --help anywhere wins over every error; otherwise the first error is reported.
CommandLine ParseCommandLine(const CommandSyntax &syntax, int argc, char **argv);

/// Prints the option lines of --help: "  --port NAME  a COM name ...", the texts aligned.
void PrintOptionLines(FILE *out, std::span<const OptionSpec> options);

/// Reports a usage error on standard error as "rctl COMMAND: MESSAGE; see 'rctl COMMAND
/// --help'" and returns 2, the exit status of a usage error.
int UsageError(std::string_view command, std::string_view message);

/// What a command does with a line it does not run: prints the usage and returns 0 for Help,
/// reports the error and returns 2 for UsageError.
int HelpOrUsageError(const CommandSyntax &syntax, const CommandLine &line,
                     void (*printUsage)(FILE *out));

} // namespace rctl
