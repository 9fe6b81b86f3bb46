// SPDX-License-Identifier: MIT
// rctl keymap: compile keymap sources to the driver's binary files, install one where the driver
// looks first, show binary files as source, and check sources and binary files.
#include "remote/keymap_source/keymap_image.h"
#include "remote/keymap_source/keymap_source.h"
#include "tools/rctl/cli/command_line.h"
#include "tools/rctl/cli/text_escape.h"
#include "tools/rctl/commands/commands.h"
#include "tools/rctl/names/keymap_install.h"

#include "platform/core/replace_file.h"
#include "remote/keymaps/keymap_layout.h"
#include "remote/keymaps/keymap_name.h"
#include "remote/keymaps/keymap_places.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace rctl {

namespace {

// Compiles, installs, prints and checks keymaps, one action per run. RunKeymap picks the action
// from the first operand and checks options and operand counts before a named file is opened.
// Sources pass through ReadSource, which reports its own errors and yields a KeymapSource to
// encode, install or summarise; binary files are read whole and go to the decoder and the checker.
// Each action returns the exit status, 0 or 1, and no state is kept between them. The learn action
// is handed over before the shared parsing.
constexpr OptionSpec kOptions[] = {
    {"--system", 0, "", "",
     "install: into the system's keymap directory (/etc/irremote/keymaps/)\n"
     "for every user, as root"},
};
// The number of operands depends on the action, so the parser accepts any number and RunKeymap
// compares the count with what each action needs.
constexpr CommandSyntax kSyntax{"keymap", kOptions, kAnyOperands};

void PrintUsage(FILE *out)
{
    std::fprintf(out,
                 "usage: rctl keymap compile SOURCE OUTPUT\n"
                 "       rctl keymap install SOURCE [--system]\n"
                 "       rctl keymap show FILE\n"
                 "       rctl keymap check FILE\n"
                 "       rctl keymap learn [SOURCE.toml] [--batch]\n"
                 "\n"
                 "  compile   read a keymap source (TOML, see man ravonel-keymap) and write\n"
                 "            the binary keymap file the driver loads; errors name their line\n"
                 "  install   compile a source and put it where the driver looks first, as\n"
                 "            ravonel.bin with the source beside it as ravonel.toml: your\n"
                 "            keymap directory (~/.config/irremote/keymaps/), or with --system\n"
                 "            the system's (/etc/irremote/keymaps/, as root). Applications that\n"
                 "            attach afterwards load it; a package upgrade never replaces it\n"
                 "  show      print a binary keymap file as source; compiling that source gives\n"
                 "            the same file again when the file is well-formed\n"
                 "  check     say what is wrong with a keymap source or a binary keymap file;\n"
                 "            exit status 0 when it is well-formed (notes about ignored bytes\n"
                 "            allowed), 1 when not\n"
                 "  learn     press a key on the remote and say what it does; saves and\n"
                 "            installs the keymap (see 'rctl keymap learn --help')\n"
                 "\n");
    PrintOptionLines(out, kOptions);
    // learn reads its own command line (see RunKeymap); its one option is listed here too.
    std::fprintf(out, "  --batch   learn: read lines from standard input, not the screen\n"
                      "\n"
                      "Exit status: 0 success, 1 failure, 2 usage error.\n");
}

// The file's bytes, at most `limit` of them; false with a message naming the file when it
// cannot be read.
bool ReadFile(const char *command, const char *path, size_t limit, std::string &bytes)
{
    // Binary mode keeps the bytes as they are in the file; a keymap image must reach the decoder
    // unchanged.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "rctl keymap %s: cannot open '%s': %s; check the path\n", command,
                     path, std::strerror(errno));
        return false;
    }
    // The buffer is made `limit` bytes long first because read() fills existing storage; the
    // resize below cuts it back to what arrived.
    bytes.assign(limit, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(limit));
    // Only bad() counts as a failure here. A file shorter than `limit` ends the read early and
    // sets the end-of-file and fail bits, which is the ordinary case, so testing the stream itself
    // would refuse nearly every keymap.
    if (in.bad()) {
        std::fprintf(stderr, "rctl keymap %s: cannot read '%s': %s\n", command, path,
                     std::strerror(errno));
        return false;
    }
    // gcount() is the number of bytes the read delivered: with a limit of 100 and a file of 40
    // bytes, 40 remain and the zero padding goes. An empty file gives an empty string and still
    // counts as success.
    bytes.resize(static_cast<size_t>(in.gcount()));
    return true;
}

// The span points into `bytes` and copies nothing, so the string must outlive it and must not be
// changed or resized while it is in use.
std::span<const uint8_t> AsImage(const std::string &bytes)
{
    return {reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()};
}

// Writes a temporary file beside the target and renames it, so that a failed write never
// leaves half a keymap where the driver looks for one. The temporary file gets a name nobody
// can guess and is never opened through a link, so an output directory others share is safe.
bool WriteFile(const char *path, const std::vector<uint8_t> &image)
{
    const std::string output = path;
    const size_t slash = output.rfind('/');
    // Splits the path at its last slash: "out/a.bin" gives "out" and "a.bin", and a bare "a.bin"
    // gives "." as directory. "/a.bin" needs its own case, because the text before its slash is
    // empty and would not open as the root directory.
    const std::string dir = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : output.substr(0, slash);
    // A path that ends in a slash, such as "out/", leaves an empty name, which is refused below.
    const std::string name = output.substr(slash == std::string::npos ? 0 : slash + 1);
    // The directory is held open so that the replacement works relative to this descriptor and not
    // to a path looked up again. O_DIRECTORY makes the open fail when the path leads to something
    // other than a directory.
    const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Two failures share one message. errno is used as the reason only when the name is not empty,
    // since with an empty name the open may have succeeded and errno would say nothing about the
    // cause.
    if (dirFd < 0 || name.empty()) {
        std::fprintf(stderr,
                     "rctl keymap compile: cannot create '%s': %s; check that the "
                     "directory exists and is writable\n",
                     path, name.empty() ? "no file name" : std::strerror(errno));
        // With an empty name the directory may still have been opened, and the descriptor has to
        // be given back on this path too.
        if (dirFd >= 0)
            close(dirFd);
        return false;
    }
    const std::string_view bytes(reinterpret_cast<const char *>(image.data()), image.size());
    const bool written = platform::ReplaceFileAt(dirFd, name, bytes, 0644);
    // close() may overwrite errno, so the reason for a failed write is saved before the descriptor
    // is closed.
    const int error = errno;
    close(dirFd);
    if (!written) {
        std::fprintf(stderr,
                     "rctl keymap compile: cannot write '%s': %s; check that the "
                     "directory is writable\n",
                     path, std::strerror(error));
        return false;
    }
    return true;
}

// Prints each problem of a source as "SOURCE:LINE: MESSAGE" (`kind` after the line when given),
// in line order.
void PrintSourceProblems(const char *source, std::vector<keymap_source::SourceProblem> problems,
                         const char *kind)
{
    // The stable sort keeps problems of the same line in the order the reader found them. Problems
    // without a line number sort before the numbered ones.
    std::stable_sort(problems.begin(), problems.end(),
                     [](const keymap_source::SourceProblem &a,
                        const keymap_source::SourceProblem &b) { return a.line < b.line; });
    for (const keymap_source::SourceProblem &p : problems) {
        const std::string message = PrintableText(p.message);
        if (p.line > 0)
            std::fprintf(stderr, "%s:%d: %s%s\n", source, p.line, kind, message.c_str());
        else
            std::fprintf(stderr, "%s: %s%s\n", source, kind, message.c_str());
    }
}

// The keymap source file `source` read and checked, with its text; nothing when it cannot be
// read or has errors (said on standard error).
std::optional<keymap_source::KeymapSource> ReadSource(const char *command, const char *source,
                                                      std::string &text)
{
    // 16 << 20 is 16,777,216 bytes.
    constexpr size_t kSourceLimit = 16 << 20; // far beyond any keymap's source
    if (!ReadFile(command, source, kSourceLimit, text))
        return std::nullopt;
    // ReadFile stops at the limit without saying whether more follows, so a full buffer is the
    // only sign that the file may go on. It is refused here, because parsing a cut-off source
    // would report errors that the file does not have.
    if (text.size() == kSourceLimit) {
        std::fprintf(stderr,
                     "rctl keymap %s: '%s' is larger than 16 MiB; it is not a "
                     "keymap source\n",
                     command, source);
        return std::nullopt;
    }
    std::vector<keymap_source::SourceProblem> problems;
    std::optional<keymap_source::KeymapSource> keymap =
        keymap_source::ReadKeymapSource(text, problems);
    // The problems are printed only when no keymap came out. Callers therefore return 1 on an
    // empty result without a message of their own.
    if (!keymap)
        PrintSourceProblems(source, std::move(problems), "");
    return keymap;
}

int Compile(const char *source, const char *output)
{
    std::string text;
    std::optional<keymap_source::KeymapSource> keymap = ReadSource("compile", source, text);
    if (!keymap)
        return 1;
    // The source is fully read and checked before the output is touched, so a source with errors
    // leaves an existing output file as it was.
    return WriteFile(output, keymap_source::EncodeKeymap(*keymap)) ? 0 : 1;
}

// Compiles `source` and installs it in the user's (or the system's) keymap directory.
int Install(const char *source, bool system)
{
    std::string text;
    std::optional<keymap_source::KeymapSource> keymap = ReadSource("install", source, text);
    if (!keymap)
        return 1;
    InstalledKeymap installed;
    std::string error;
    // The text goes along with the parsed keymap because the source is installed beside the
    // binary, and only the text still has the author's comments and layout.
    if (!InstallKeymap(*keymap, text, system, installed, error)) {
        std::fprintf(stderr, "rctl keymap install: %s\n", PrintableText(error).c_str());
        return 1;
    }
    // The last argument drops the directory from the source's path to leave the bare name. This
    // relies on installed.source beginning with installed.directory; substr would throw if the
    // directory were the longer of the two.
    std::printf("rctl keymap install: %s installed (device \"%s\", %zu modes, %zu keys), its "
                "source beside it as %s\n",
                installed.binary.c_str(), PrintableText(keymap->device).c_str(),
                keymap->modes.size(), keymap->keys.size(),
                installed.source.substr(installed.directory.size()).c_str());
    std::printf("Applications that attach from now on load it; running ones keep the keymap they "
                "loaded. Restart the bridges: systemctl --user restart rctl-keys rctl-lircd\n");
    if (system)
        std::printf("A user's own %s in ~/.config/irremote/keymaps/ still comes first for that "
                    "user.\n",
                    ravonel::kDefaultKeymapName);
    return 0;
}

int Show(const char *path)
{
    std::string bytes;
    // One byte more than the largest keymap is asked for, so an oversized file arrives with a size
    // above the maximum instead of being cut to a length that looks allowed.
    if (!ReadFile("show", path, ravonel::kKeymapMaxSize + 1, bytes))
        return 1;
    std::string error;
    std::optional<keymap_source::KeymapSource> keymap =
        keymap_source::DecodeKeymap(AsImage(bytes), error);
    if (!keymap) {
        std::fprintf(stderr, "rctl keymap show: '%s': %s; the driver does not load it\n", path,
                     PrintableText(error).c_str());
        return 1;
    }
    // What the source cannot say goes first, as comments, so the output still compiles where it
    // can.
    keymap_source::ImageReport report = keymap_source::CheckKeymapFile(AsImage(bytes));
    for (const std::string &e : report.errors)
        std::printf("# not well-formed: %s\n", PrintableText(e).c_str());
    for (const std::string &n : report.notes)
        std::printf("# not shown: %s\n", PrintableText(n).c_str());
    std::fputs(keymap_source::WriteKeymapSource(*keymap).c_str(), stdout);
    return 0;
}

// A keymap source is text: a binary keymap always holds a NUL (its device name ends with one
// within its 40 bytes), a source never does.
bool LooksLikeSource(const std::string &bytes)
{
    // An empty file has no NUL either, but it is sent to the binary check and not treated as a
    // source.
    return !bytes.empty() && bytes.find('\0') == std::string::npos;
}

// Takes the path and not the bytes Check already has: those stop just past the largest binary
// size, while a source may be far longer, so the file is read again with the source limit.
int CheckSource(const char *path)
{
    std::string text;
    std::optional<keymap_source::KeymapSource> keymap = ReadSource("check", path, text);
    if (!keymap)
        return 1;
    std::printf("%s: a well-formed keymap source: device \"%s\", %zu modes, %zu keys; rctl "
                "keymap install puts it where the driver loads it\n",
                path, PrintableText(keymap->device).c_str(), keymap->modes.size(),
                keymap->keys.size());
    return 0;
}

int Check(const char *path)
{
    std::string bytes;
    if (!ReadFile("check", path, ravonel::kKeymapMaxSize + 1, bytes))
        return 1;
    // The decision rests on the first kKeymapMaxSize + 1 bytes, as no more than that was read.
    if (LooksLikeSource(bytes))
        return CheckSource(path);
    keymap_source::ImageReport report = keymap_source::CheckKeymapFile(AsImage(bytes));
    for (const std::string &e : report.errors)
        std::printf("%s: error: %s\n", path, PrintableText(e).c_str());
    for (const std::string &n : report.notes)
        std::printf("%s: note: %s\n", path, PrintableText(n).c_str());
    // Notes alone do not fail the check; at least one error does. Both lists have been printed in
    // full by now.
    if (!report.errors.empty())
        return 1;
    std::string unused;
    // Decoded only for the summary line. The result is used without a test, which relies on the
    // decoder accepting whatever CheckKeymapFile reports no errors for; keep the two in agreement.
    std::optional<keymap_source::KeymapSource> keymap =
        keymap_source::DecodeKeymap(AsImage(bytes), unused);
    std::printf("%s: well-formed: device \"%s\", %zu modes, %zu keys\n", path,
                PrintableText(keymap->device).c_str(), keymap->modes.size(), keymap->keys.size());
    return 0;
}

} // namespace

int RunKeymap(int argc, char **argv)
{
    // learn has options of its own, so it reads its command line itself.
    if (argc >= 2 && std::string_view(argv[1]) == "learn")
        return RunKeymapLearn(argc - 1, argv + 1);
    const CommandLine commandLine = ParseCommandLine(kSyntax, argc, argv);
    if (commandLine.result != ParseResult::Run)
        return HelpOrUsageError(kSyntax, commandLine, PrintUsage);
    const std::vector<std::string> &words = commandLine.operands;
    if (words.empty())
        return UsageError(kSyntax.command, "an action is missing: compile, install, show or check");
    const std::string &action = words[0];
    // Checked before the actions are told apart, so that --system is refused and not silently
    // ignored by an action that has no use for it.
    if (commandLine.Has("--system") && action != "install")
        return UsageError(kSyntax.command, "--system goes with install only");
    // The operands include the action itself, so a count of 2 means the action and one file, and
    // compile's 3 means the action and two files.
    if (action == "install") {
        if (words.size() != 2)
            return UsageError(kSyntax.command, "install takes one keymap source file");
        return Install(words[1].c_str(), commandLine.Has("--system"));
    }
    if (action == "compile") {
        if (words.size() != 3)
            return UsageError(kSyntax.command, "compile takes a source file and an output file");
        return Compile(words[1].c_str(), words[2].c_str());
    }
    if (action == "show" || action == "check") {
        if (words.size() != 2)
            return UsageError(kSyntax.command, "show and check take one keymap file");
        return action == "show" ? Show(words[1].c_str()) : Check(words[1].c_str());
    }
    return UsageError(kSyntax.command, "unknown action '" + PrintableText(action) + "'");
}

} // namespace rctl
