// SPDX-License-Identifier: MIT
// rctl keymap learn: press a key on the remote and say what it should do; or, without a
// terminal, lines saying the same. Saving writes the source back and installs the keymap where
// the driver finds the user's keymaps.
#include "tools/rctl/cli/command_line.h"
#include "tools/rctl/cli/text_escape.h"
#include "tools/rctl/commands/commands.h"
#include "tools/rctl/learn/edited_source.h"
#include "tools/rctl/learn/keymap_edits.h"
#include "tools/rctl/learn/learn_screen.h"
#include "tools/rctl/learn/learn_script.h"
#include "tools/rctl/learn/learn_start.h"
#include "tools/rctl/learn/save_install.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

namespace rctl {

namespace {

// Changes a keymap by hand, on a screen or from lines on standard input. RunKeymapLearn first
// finds the keymap to start from, then passes that LearnStart to RunLearnScreen or to RunBatch. A
// batch collects its changes in a KeymapEdits, merges them into the original text and saves once,
// after every line has been accepted. The starting keymap stays unchanged throughout, since the
// merge compares it with the edited one.
constexpr OptionSpec kOptions[] = {
    {"--batch", 0, "", "", "read lines from standard input instead of showing the screen\n"
                           "(the default when standard input is not a terminal)"},
};
// One operand at most: the source to start from.
constexpr CommandSyntax kSyntax{"keymap learn", kOptions, 1};

void PrintUsage(FILE *out)
{
    std::fprintf(
        out,
        "usage: rctl keymap learn [SOURCE.toml] [--batch]\n"
        "\n"
        "Press a key on the remote and say what it should do: its name, the input key it\n"
        "sends (KEY_VOLUMEUP), its command in each mode, whether it repeats. Starts from\n"
        "SOURCE.toml, else from your installed default keymap, else from the default keymap.\n"
        "Saving writes the source back (keeping its comments), checks and compiles it, and\n"
        "installs NAME.toml and NAME.bin in $XDG_CONFIG_HOME/irremote/keymaps, where the\n"
        "remote control driver finds them.\n"
        "\n");
    PrintOptionLines(out, kOptions);
    std::fprintf(out,
                 "\n"
                 "A line of --batch: CODE FIELD=VALUE ..., CODE decimal or 0x hex; the fields:\n"
                 "  name=TEXT  input=KEY  input.MODE=KEY  command=N  command.MODE=N\n"
                 "  repeat=on|off  initial_delay_ms=MS  repeat_interval_ms=MS\n"
                 "or device=TEXT alone. Values with blanks in double quotes; '#' starts a comment.\n"
                 "Any line refused: nothing is saved.\n"
                 "\n"
                 "Exit status: 0 saved (or nothing to save), 1 failure, 2 usage error.\n");
}

int RunBatch(const LearnStart &start)
{
    // Standard input is read to its end before a line is applied, so lines typed at a terminal
    // with --batch take effect only after end of input.
    const std::string script{std::istreambuf_iterator<char>(std::cin),
                             std::istreambuf_iterator<char>()};
    KeymapEdits edits(start.keymap);
    const std::vector<ScriptProblem> problems = ApplyLearnScript(script, edits);
    for (const ScriptProblem &p : problems)
        std::fprintf(stderr, "rctl keymap learn: line %d: %s\n", p.line,
                     PrintableText(p.message).c_str());
    // All problems are listed before giving up, so one run shows every refused line. The accepted
    // lines are dropped with `edits`; no file has been written yet.
    if (!problems.empty()) {
        std::fprintf(stderr, "rctl keymap learn: nothing saved\n");
        return 1;
    }
    // Lines that leave the keymap as it was are a success, and neither the source nor the
    // installed files are touched.
    if (!edits.Modified()) {
        std::printf("nothing changed; nothing saved\n");
        return 0;
    }
    // Needs the original text and keymap besides the edited keymap: the differences are put into
    // the text, which is how the user's comments survive.
    const EditedSource source = WriteEditedSource(start.text, start.keymap, edits.keymap());
    SavedKeymap saved;
    std::string error;
    if (!SaveAndInstall(source.text, start.sourcePath, saved, error)) {
        std::fprintf(stderr, "rctl keymap learn: %s; nothing saved\n",
                     PrintableText(error).c_str());
        return 1;
    }
    // The reason is passed on only when the source had to be rewritten; otherwise it is left
    // empty.
    for (const std::string &line :
         DescribeSaved(saved, source.rewritten ? source.why : ""))
        std::printf("%s\n", PrintableText(line).c_str());
    return 0;
}

} // namespace

int RunKeymapLearn(int argc, char **argv)
{
    const CommandLine commandLine = ParseCommandLine(kSyntax, argc, argv);
    if (commandLine.result != ParseResult::Run)
        return HelpOrUsageError(kSyntax, commandLine, PrintUsage);
    LearnStart start;
    std::string error;
    // Without an operand an empty path is passed, which stands for no source named.
    if (!FindLearnStart(commandLine.operands.empty() ? "" : commandLine.operands[0], start,
                        error)) {
        std::fprintf(stderr, "rctl keymap learn: %s\n", PrintableText(error).c_str());
        return 1;
    }
    // Input from a pipe or a file selects the batch without the option, as the screen needs a
    // terminal to read keys from.
    if (commandLine.Has("--batch") || !isatty(STDIN_FILENO))
        return RunBatch(start);
    std::vector<std::string> report;
    // `start` is moved into the screen and must not be used afterwards. The report lines are
    // printed once the screen has returned, whatever its status.
    const int status = RunLearnScreen(std::move(start), report);
    for (const std::string &line : report)
        std::printf("%s\n", PrintableText(line).c_str());
    return status;
}

} // namespace rctl
