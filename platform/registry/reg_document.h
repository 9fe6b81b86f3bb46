// SPDX-License-Identifier: MIT
// The contents of one settings file, kept line by line so that edits leave everything else a
// person wrote (comments, blank lines, order, each line's own line end) exactly as it was.
#pragma once

#include "platform/registry/reg_value_text.h"
#include "platform/registry/registry_types.h"

#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// A parsed settings file of one root. Key paths are given without the root ("A\B"; "" is the
/// root itself) and compared without regard to the case of ASCII letters, as value names are.
class RegDocument {
public:
    /// A new file for `root`: only a comment that says what the file is.
    explicit RegDocument(RegRoot root);

    /// Parses the text of a file of `root`. On failure returns false and puts "line N: reason"
    /// in `error`; `document` is then unchanged.
    static bool Parse(std::string_view text, RegRoot root, RegDocument *document,
                      std::string *error);

    /// True when the key exists: a section names it or one of its subkeys. The root always exists.
    bool HasKey(std::string_view path) const;
    /// The value, or null when the key or the value is missing. A name written twice: the last.
    const RegValue *FindValue(std::string_view path, std::string_view name) const;

    /// Adds a section for the key when it does not exist yet; true when the text changed.
    bool AddKey(std::string_view path);
    /// Sets a value: rewrites its line in place, or adds a line to the end of the key's section,
    /// or adds the section. The names must be storable.
    void SetValue(std::string_view path, std::string_view name, uint32_t type,
                  std::string_view data);
    /// Removes every line of the value (a name written twice has two); the key stays. True
    /// when the value existed.
    bool RemoveValue(std::string_view path, std::string_view name);

    /// The file's text.
    std::string Text() const;

private:
    struct Line {
        std::string text; // as written, without its line end
        std::string end;  // its own line end: "\n", "\r\n", "\r", or "" (last line only)
        bool isSection = false;
        bool isValue = false;
        std::string path; // sections and values: the key path of the section
        RegValue value;   // values only
    };

    std::string SectionHeader(std::string_view path) const;
    void AppendSection(std::string_view path);
    // Index of the last section line of `path`, or lines_.size().
    size_t LastSection(std::string_view path) const;
    // Index of the line of the value's last occurrence, or lines_.size().
    size_t FindValueLine(std::string_view path, std::string_view name) const;

    RegRoot root_;
    std::vector<Line> lines_;
    std::string lineEnd_ = "\n"; // for new lines: the file's first line end
};

/// True when two names or paths are equal without regard to the case of ASCII letters.
bool RegNamesEqual(std::string_view a, std::string_view b);

} // namespace platform
