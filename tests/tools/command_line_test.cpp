// SPDX-License-Identifier: MIT
// The option parser every rctl command uses: what it takes, what it refuses and in which words,
// and the option lines of --help.
#include "tools/rctl/cli/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using rctl::CommandLine;
using rctl::CommandSyntax;
using rctl::OptionSpec;
using rctl::ParseResult;

constexpr OptionSpec kOptions[] = {
    {"--port", 0, "NAME", "a COM name or a device path",
     "a COM name or a device path;\ndefault COM1"},
    {"--verbose", 'v', {}, {}, "print more"},
    {"--count", 0, "N", "a value", "end after N lines"},
};

CommandLine Parse(std::vector<std::string> words, size_t maxOperands)
{
    words.insert(words.begin(), "cmd");
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const CommandSyntax syntax{"cmd", kOptions, maxOperands};
    return rctl::ParseCommandLine(syntax, static_cast<int>(words.size()), argv.data());
}

// "--port=COM2 -v", the options as given, for comparing.
std::string Given(const CommandLine &line)
{
    std::string text;
    for (const CommandLine::Given &option : line.given)
        text += (text.empty() ? "" : " ") + std::string(option.name) +
                (option.value.empty() ? "" : "=" + option.value);
    return text;
}

std::string Operands(const CommandLine &line)
{
    std::string text;
    for (const std::string &operand : line.operands)
        text += (text.empty() ? "" : " ") + operand;
    return text;
}

TEST(CommandLine, ReadsOptionsAndOperands)
{
    struct Case {
        std::vector<std::string> words;
        size_t maxOperands;
        const char *given;
        const char *operands;
    };
    const Case cases[] = {
        {{}, 0, "", ""},
        {{"--port", "COM2", "-v", "--count", "3"}, 0, "--port=COM2 --verbose --count=3", ""},
        // A value is the next word, whatever it looks like.
        {{"--port", "--help"}, 0, "--port=--help", ""},
        {{"--port", "-v"}, 0, "--port=-v", ""},
        // Operands anywhere among the options; "-", negative numbers and words after "--" are
        // operands.
        {{"a", "--verbose", "b"}, rctl::kAnyOperands, "--verbose", "a b"},
        {{"-", "-1", "--", "--port", "-v"}, rctl::kAnyOperands, "", "- -1 --port -v"},
        {{"set", "TimeOut", "-5"}, 3, "", "set TimeOut -5"},
    };
    for (const Case &c : cases) {
        const CommandLine line = Parse(c.words, c.maxOperands);
        EXPECT_EQ(line.result, ParseResult::Run) << line.error;
        EXPECT_EQ(Given(line), c.given);
        EXPECT_EQ(Operands(line), c.operands);
    }
}

TEST(CommandLine, TheLastValueCountsAndHasSeesEveryForm)
{
    const CommandLine line = Parse({"--port", "COM1", "-v", "--port", "COM2"}, 0);
    ASSERT_EQ(line.result, ParseResult::Run);
    ASSERT_NE(line.Value("--port"), nullptr);
    EXPECT_EQ(*line.Value("--port"), "COM2");
    EXPECT_TRUE(line.Has("--verbose"));
    EXPECT_FALSE(line.Has("--count"));
    EXPECT_EQ(line.Value("--count"), nullptr);
}

TEST(CommandLine, SaysWhatIsWrong)
{
    struct Case {
        std::vector<std::string> words;
        size_t maxOperands;
        const char *error;
    };
    const Case cases[] = {
        {{"--port"}, 0, "--port needs a COM name or a device path"},
        {{"-v", "--count"}, 0, "--count needs a value"},
        // Where no operand may come every stray word is an unknown argument; where operands may
        // come, a dashed word was meant as an option.
        {{"--frob"}, 0, "unknown argument '--frob'"},
        {{"x"}, 0, "unknown argument 'x'"},
        {{"--frob"}, rctl::kAnyOperands, "unknown option '--frob'"},
        {{"-x", "a"}, 1, "unknown option '-x'"},
        {{"a", "b"}, 1, "unexpected argument 'b'"},
        // Options are whole words: no "--name=value", no abbreviations, no bundled short ones.
        {{"--port=COM1"}, 0, "unknown argument '--port=COM1'"},
        {{"--po", "COM1"}, 0, "unknown argument '--po'"},
        {{"-vv"}, 0, "unknown argument '-vv'"},
        // The first error is the one reported.
        {{"--frob", "--count"}, 0, "unknown argument '--frob'"},
        // A word shown back is escaped: it cannot steer the terminal.
        {{"--\x1b[2Jx"}, 0, "unknown argument '--\\x1b[2Jx'"},
    };
    for (const Case &c : cases) {
        const CommandLine line = Parse(c.words, c.maxOperands);
        EXPECT_EQ(line.result, ParseResult::UsageError) << c.words[0];
        EXPECT_EQ(line.error, c.error);
    }
}

TEST(CommandLine, HelpWinsWhereverItIs)
{
    for (const std::vector<std::string> &words : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"--frob", "--help"}, {"x", "y", "-h"}, {"--count", "1", "-h"}}) {
        EXPECT_EQ(Parse(words, 0).result, ParseResult::Help) << words.back();
    }
    // ... but not as a value, nor after "--".
    EXPECT_EQ(Parse({"--port", "-h"}, 0).result, ParseResult::Run);
    EXPECT_EQ(Parse({"--", "--help"}, 1).result, ParseResult::Run);
}

TEST(CommandLine, OptionLinesAlignTheirTexts)
{
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    ASSERT_NE(out, nullptr);
    rctl::PrintOptionLines(out, kOptions);
    std::fclose(out);
    EXPECT_EQ(std::string(text, size), "  --port NAME    a COM name or a device path;\n"
                                       "                 default COM1\n"
                                       "  -v, --verbose  print more\n"
                                       "  --count N      end after N lines\n");
    std::free(text);

    // Short options leave the texts in the 17th column.
    out = open_memstream(&text, &size);
    ASSERT_NE(out, nullptr);
    rctl::PrintOptionLines(out, std::span(kOptions).last(1));
    std::fclose(out);
    EXPECT_EQ(std::string(text, size), "  --count N     end after N lines\n");
    std::free(text);
}

} // namespace
