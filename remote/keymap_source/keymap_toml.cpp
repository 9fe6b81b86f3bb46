// SPDX-License-Identifier: MIT
#include "remote/keymap_source/keymap_toml.h"

#include "platform/core/hex_digit.h"

#include <cstdio>

namespace keymap_source::toml {

namespace {

// Parses the part of TOML that keymap sources use: comments, bare keys, one-line strings,
// integers, booleans, inline tables and [[name]] headers. Parse cuts the text into lines and gives
// each to a new LineParser, which moves a position forward through it. Entries go to the root
// until the first header, then to the table of the latest header. A method that meets an error
// records it through Fail and returns false, which unwinds to Parse, and Parse then returns
// nothing. Quote goes the other way and makes a string literal from plain text.
bool IsBareKeyChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// Expects a Unicode scalar value; BasicString checks that before the call. The lead byte tells the
// length and each further byte carries six bits: U+00E9 becomes C3 A9, and U+20AC becomes E2 82
// AC.
void AppendUtf8(std::string &out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Reads one line of the document; every method stops at the first error it meets.
class LineParser {
public:
    // Keeps only a view of the line, so the text must outlive the parser. The error is the
    // caller's and is shared by the parsers of all lines.
    LineParser(std::string_view text, int line, ParseError &error)
        : text_(text), line_(line), error_(error)
    {
    }

    void SkipSpace()
    {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t'))
            ++pos_;
    }

    bool AtEnd() const { return pos_ >= text_.size(); }
    // Gives '\0' at the end, so a test for a printable character simply fails there. A NUL byte in
    // the text looks the same; code that must know the difference asks AtEnd.
    char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
    bool Take(char c)
    {
        if (Peek() != c)
            return false;
        ++pos_;
        return true;
    }

    // After the content of a line: only blanks and a comment may follow.
    bool ExpectLineEnd()
    {
        SkipSpace();
        if (AtEnd() || Peek() == '#')
            return CheckComment();
        return Fail("unexpected text '" + std::string(Rest()) + "' after the value");
    }

    // Starts at the current position, so it also works at the end of the line, where the loop has
    // nothing to do. Tabs and bytes from 0x80 up pass, which lets comments hold UTF-8 text.
    bool CheckComment()
    {
        for (size_t i = pos_; i < text_.size(); ++i) {
            auto c = static_cast<unsigned char>(text_[i]);
            if ((c < 0x20 && c != '\t') || c == 0x7F)
                return Fail("control character in a comment");
        }
        pos_ = text_.size();
        return true;
    }

    // Skips blanks on both sides, so the caller can test the next character at once: for "tv = 1"
    // the key is "tv" and the position is at '='. Digits may begin a key, so "5" is one too.
    bool Key(std::string &key)
    {
        SkipSpace();
        if (Peek() == '"' || Peek() == '\'')
            return Fail("quoted keys are not used in keymap sources; write the key bare "
                        "(letters, digits, '_' and '-')");
        size_t start = pos_;
        while (!AtEnd() && IsBareKeyChar(Peek()))
            ++pos_;
        if (pos_ == start)
            return Fail(AtEnd() ? "a key is missing"
                                : "'" + std::string(1, Peek()) +
                                      "' cannot start a key; keys are letters, "
                                      "digits, '_' and '-'");
        key.assign(text_.substr(start, pos_ - start));
        SkipSpace();
        if (Peek() == '.')
            return Fail("dotted keys are not used in keymap sources");
        return true;
    }

    bool ParseValue(Value &value)
    {
        SkipSpace();
        value.line = line_;
        char c = Peek();
        if (AtEnd())
            return Fail("a value is missing after '='");
        if (c == '"')
            return BasicString(value);
        if (c == '\'')
            return LiteralString(value);
        if (c == '{')
            return InlineTable(value);
        if (c == '[')
            return Fail("arrays are not used in keymap sources");
        // The character after the word decides: "true}" holds a boolean, while "trueish" falls
        // through to Integer, whose message quotes the whole word.
        if (Rest().starts_with("true") && !IsBareKeyChar(At(pos_ + 4))) {
            pos_ += 4;
            value.kind = Value::Kind::Boolean;
            value.boolean = true;
            return true;
        }
        if (Rest().starts_with("false") && !IsBareKeyChar(At(pos_ + 5))) {
            pos_ += 5;
            value.kind = Value::Kind::Boolean;
            value.boolean = false;
            return true;
        }
        // Whatever was not recognised above ends here, so this call also words the error for it.
        // With only a comment after '=', the word is empty and is refused.
        return Integer(value);
    }

    // Only the first message is kept, so a caller that fails again while unwinding cannot cover up
    // the cause. The false result lets callers write "return Fail(...)".
    bool Fail(const std::string &message)
    {
        if (error_.message.empty()) {
            error_.line = line_;
            error_.message = message;
        }
        return false;
    }

private:
    std::string_view Rest() const { return text_.substr(pos_); }
    char At(size_t i) const { return i < text_.size() ? text_[i] : '\0'; }

    // Begins on the opening quote and ends just past the closing one. Characters are appended to
    // value.string, so the value must come in empty, as the one in a new Entry does.
    bool BasicString(Value &value)
    {
        ++pos_;
        value.kind = Value::Kind::String;
        std::string &out = value.string;
        while (true) {
            if (AtEnd())
                return Fail("the string is not closed on its line (strings take one line)");
            char c = text_[pos_++];
            if (c == '"')
                return true;
            // Where char is signed, bytes from 0x80 up are negative and would count as control
            // characters without this cast. They are copied as they stand.
            auto byte = static_cast<unsigned char>(c);
            if ((byte < 0x20 && c != '\t') || byte == 0x7F)
                return Fail("control character in a string; write it as an escape such as \\u0001");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (AtEnd())
                return Fail("the string ends in a lone backslash");
            char e = text_[pos_++];
            switch (e) {
            // clang-format off
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case 'b': out += '\b'; break;
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'f': out += '\f'; break;
            case 'r': out += '\r'; break;
            // clang-format on
            case 'u':
            case 'U': {
                int digits = e == 'u' ? 4 : 8;
                uint32_t cp = 0;
                for (int i = 0; i < digits; ++i) {
                    int d = platform::HexDigit(At(pos_));
                    if (d < 0)
                        return Fail(std::string("\\") + e + " needs " + std::to_string(digits) +
                                    " hexadecimal digits");
                    cp = cp << 4 | static_cast<uint32_t>(d);
                    ++pos_;
                }
                // D800 to DFFF are the surrogates of UTF-16; they are not characters and have no
                // valid UTF-8 form.
                if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                    return Fail("\\" + std::string(1, e) + " names no Unicode scalar value");
                AppendUtf8(out, cp);
                break;
            }
            default:
                return Fail(std::string("unknown escape \\") + e + " in a string");
            }
        }
    }

    bool LiteralString(Value &value)
    {
        ++pos_;
        value.kind = Value::Kind::String;
        // A literal string has no escapes, so the next single quote closes it and a backslash
        // stays a plain character: 'a\n' has three.
        size_t end = text_.find('\'', pos_);
        if (end == std::string_view::npos)
            return Fail("the string is not closed on its line (strings take one line)");
        for (size_t i = pos_; i < end; ++i) {
            auto byte = static_cast<unsigned char>(text_[i]);
            if ((byte < 0x20 && byte != '\t') || byte == 0x7F)
                return Fail("control character in a string");
        }
        value.string.assign(text_.substr(pos_, end - pos_));
        pos_ = end + 1;
        return true;
    }

    // The entries are read by recursion, so the depth is bounded: a line of 30,000 '{a=' would
    // otherwise run the stack out. Keymap sources use one level.
    bool InlineTable(Value &value)
    {
        if (depth_ == kMaxNesting)
            return Fail("inline tables nest more than " + std::to_string(kMaxNesting) +
                        " deep; keymap sources use one level, as in 'commands = { tv = 1 }'");
        // Counts the tables open at once, not those on the line: the count falls again after each
        // one, read or failed, so tables side by side do not add up.
        ++depth_;
        const bool read = InlineTableEntries(value);
        --depth_;
        return read;
    }

    bool InlineTableEntries(Value &value)
    {
        ++pos_;
        value.kind = Value::Kind::Table;
        SkipSpace();
        if (Take('}'))
            return true;
        while (true) {
            Entry entry;
            entry.line = line_;
            if (!Key(entry.key))
                return false;
            if (!Take('='))
                return Fail("'=' is missing after the key '" + entry.key + "'");
            if (!ParseValue(entry.value))
                return false;
            // Looks only in this table, so a nested table may use the same key again.
            if (Find(value.table, entry.key))
                return Fail("the key '" + entry.key + "' appears twice in this inline table");
            value.table.push_back(std::move(entry));
            SkipSpace();
            if (Take('}'))
                return true;
            if (!Take(','))
                return Fail("',' or '}' expected in the inline table (inline tables take one "
                            "line)");
            SkipSpace();
            // Without this test Key would meet the '}' and report that it cannot start a key,
            // which hides the real cause, the comma.
            if (Peek() == '}')
                return Fail("a trailing comma is not allowed in an inline table");
        }
    }

    bool Integer(Value &value)
    {
        // Takes more than an integer can hold, '.' and ':' among it, so that 1.5 or 12:30 is
        // quoted whole in the message and not cut at the first odd character.
        size_t start = pos_;
        while (!AtEnd() &&
               (IsBareKeyChar(Peek()) || Peek() == '+' || Peek() == '.' || Peek() == ':'))
            ++pos_;
        std::string_view word = text_.substr(start, pos_ - start);
        value.kind = Value::Kind::Integer;
        if (!ParseInteger(word, value.integer))
            return Fail("'" + std::string(word) +
                        "' is not a value here: write a number, true, false, a \"string\" or an "
                        "inline { table }");
        return true;
    }

    // Returns false for a malformed word and then leaves `out` as it was; the caller words the
    // message.
    static bool ParseInteger(std::string_view word, int64_t &out)
    {
        bool negative = false, sign = false;
        if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
            negative = word[0] == '-';
            sign = true;
            word.remove_prefix(1);
        }
        int base = 10;
        // A prefix needs at least one character after it: a bare "0x" goes to the leading-zero
        // branch and is refused. A single "0" passes both tests, while "007" does not.
        if (word.size() > 2 && word[0] == '0' &&
            (word[1] == 'x' || word[1] == 'o' || word[1] == 'b')) {
            if (sign)
                return false; // TOML allows no sign on prefixed numbers
            base = word[1] == 'x' ? 16 : word[1] == 'o' ? 8 : 2;
            word.remove_prefix(2);
        } else if (word.size() > 1 && word[0] == '0') {
            return false; // no leading zeros
        }
        // Underscores may stand only between digits: 1_000 is 1000, but _1, 1_ and 1__0 are
        // refused, the last one in the loop. As the prefix is gone by now, 0x_1 is refused too. A
        // sign with nothing after it leaves an empty word.
        if (word.empty() || word.front() == '_' || word.back() == '_')
            return false;
        uint64_t magnitude = 0;
        bool lastUnderscore = false;
        for (char c : word) {
            if (c == '_') {
                if (lastUnderscore)
                    return false;
                lastUnderscore = true;
                continue;
            }
            lastUnderscore = false;
            // One digit reader serves all four bases, and the comparison with the base narrows it:
            // 0x1F gives 1, then 1 * 16 + 15 = 31, while 0b12 stops at the 2.
            int d = platform::HexDigit(c);
            if (d < 0 || d >= base)
                return false;
            magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(d);
            if (magnitude > (uint64_t{1} << 62))
                return false; // far beyond anything a keymap holds
        }
        out = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
        return true;
    }

    std::string_view text_;
    size_t pos_ = 0;
    int depth_ = 0; ///< inline tables open around the current position
    int line_;
    ParseError &error_;
};

} // namespace

// Returns null when the key is absent. The pointer leads into the vector and is no longer valid
// once the vector grows.
const Entry *Find(const std::vector<Entry> &entries, std::string_view key)
{
    for (const Entry &e : entries) {
        if (e.key == key)
            return &e;
    }
    return nullptr;
}

std::optional<Document> Parse(std::string_view text, ParseError &error)
{
    // Needed because Fail writes only into an empty message: one left from an earlier parse would
    // hide the new error.
    error = {};
    Document doc;
    Table *table = &doc.root;
    int line = 0;
    size_t start = 0;
    // With <= the text after the last newline is handled as a line even when it is empty, so an
    // empty text is one blank line. The last line sets start to size + 1, which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view content = text.substr(start, end - start);
        ++line;
        start = end + 1;
        // Accepts files with CRLF line ends. Only one '\r' is removed; any other is a control
        // character to the checks on strings and comments.
        if (!content.empty() && content.back() == '\r')
            content.remove_suffix(1);

        LineParser p(content, line, error);
        p.SkipSpace();
        if (p.AtEnd() || p.Peek() == '#') {
            if (!p.CheckComment())
                return std::nullopt;
            continue;
        }
        if (p.Take('[')) {
            if (!p.Take('[')) {
                p.Fail("plain [tables] are not used in keymap sources; write [[mode]] or [[key]]");
                return std::nullopt;
            }
            Table next;
            next.line = line;
            if (!p.Key(next.name))
                return std::nullopt;
            // The two brackets must touch, as the opening ones must, though Key allows blanks
            // around the name: [[ key ]] is accepted and [[key] ] is not.
            if (!p.Take(']') || !p.Take(']')) {
                p.Fail("']]' is missing after [[" + next.name);
                return std::nullopt;
            }
            if (!p.ExpectLineEnd())
                return std::nullopt;
            doc.arrayTables.push_back(std::move(next));
            // Growing arrayTables may move its elements, so the pointer is taken again after each
            // push and is not used across one.
            table = &doc.arrayTables.back();
            continue;
        }
        Entry entry;
        entry.line = line;
        if (!p.Key(entry.key))
            return std::nullopt;
        if (!p.Take('=')) {
            p.Fail("'=' is missing after the key '" + entry.key + "'");
            return std::nullopt;
        }
        if (!p.ParseValue(entry.value) || !p.ExpectLineEnd())
            return std::nullopt;
        // Keys are unique within a table, not in the document, so each [[key]] table can have its
        // own code.
        if (const Entry *earlier = Find(table->entries, entry.key)) {
            p.Fail("the key '" + entry.key + "' was already given on line " +
                   std::to_string(earlier->line));
            return std::nullopt;
        }
        table->entries.push_back(std::move(entry));
    }
    return doc;
}

std::string Quote(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            // A byte needs at most two hexadecimal digits, padded to four, so the escape is six
            // characters and with its terminating NUL fits in the eight.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", byte);
            out += escape;
        }
    }
    return out + "\"";
}

} // namespace keymap_source::toml
