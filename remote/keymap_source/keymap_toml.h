// SPDX-License-Identifier: MIT
// The small, strict part of TOML that keymap sources use: comments, `key = value` lines,
// `[[array]]` table headers, basic and literal strings on one line, integers, booleans and
// one-line inline tables. Anything else is an error that names its line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keymap_source::toml {

struct Entry;

/// One value with the line it starts on.
struct Value {
    enum class Kind {
        String,
        Integer,
        Boolean,
        Table
    };
    Kind kind = Kind::Integer;
    std::string string;
    int64_t integer = 0;
    bool boolean = false;
    std::vector<Entry> table; ///< the entries of an inline table, in source order
    int line = 0;
};

/// A key and its value.
struct Entry {
    std::string key;
    Value value;
    int line = 0;
};

/// A table: the document's top level or one `[[name]]` element.
struct Table {
    std::string name; ///< the array it belongs to; empty for the top level
    std::vector<Entry> entries;
    int line = 0; ///< the line of its header; 0 for the top level
};

/// The entry named `key` in `entries`, or null.
const Entry *Find(const std::vector<Entry> &entries, std::string_view key);

/// The deepest nesting of inline tables a document may have; a deeper one is an error of its
/// line, so that no input can exhaust the parser's stack.
inline constexpr int kMaxNesting = 16;

/// A parsed document: the top-level table and the `[[...]]` tables in source order.
struct Document {
    Table root;
    std::vector<Table> arrayTables;
};

/// Where and why parsing stopped.
struct ParseError {
    int line = 0;
    std::string message;
};

/// Parses `text`; nothing, with `error` filled, at the first line that is not in the subset.
std::optional<Document> Parse(std::string_view text, ParseError &error);

/// `text` as a TOML basic string, quotes included: printable ASCII as is, everything else
/// escaped.
std::string Quote(std::string_view text);

} // namespace keymap_source::toml
