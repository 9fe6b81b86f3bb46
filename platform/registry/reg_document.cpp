// SPDX-License-Identifier: MIT
#include "platform/registry/reg_document.h"

#include <algorithm>

namespace platform {

namespace {

// Keeps a settings file as a list of lines, so that an edit touches only the lines it concerns and
// Text can join the others back unchanged. Parse fills the list and stamps each value line with
// the path of the section above it; lookups then scan the list by path and name, with no tree of
// keys to keep in step. Where a value or section occurs twice the last one counts, so those
// searches run to the end of the list.
char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Tests each part between backslashes: "A\B" passes, while "\A" and "A\" fail on their empty part.
// The empty path stands for the root and passes.
bool IsStorablePath(std::string_view path)
{
    if (path.empty())
        return true;
    size_t start = 0;
    for (;;) {
        const size_t end = path.find('\\', start);
        // For the last part end is npos, and substr cuts the huge count down to what is left.
        if (!IsStorableKeyName(path.substr(start, end - start)))
            return false;
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

// "[HKEY_LOCAL_MACHINE\A\B]" gives "A\B"; false when the header is malformed or names
// another root.
bool ParseSectionHeader(std::string_view line, RegRoot root, std::string *path, std::string *error)
{
    // The caller passes a trimmed line that starts with '[', so back() is valid. A lone "[" fails
    // here, which leaves at least two characters for the substr below.
    if (line.back() != ']') {
        *error = "a key line ends with ']'";
        return false;
    }
    std::string_view inside = line.substr(1, line.size() - 2);
    const std::string_view rootName = RegRootName(root);
    // The root name must be followed by a backslash or nothing, so a longer name that merely
    // begins with it is refused.
    if (!RegNamesEqual(inside.substr(0, rootName.size()), rootName) ||
        (inside.size() > rootName.size() && inside[rootName.size()] != '\\')) {
        *error = "a key must start with ";
        error->append(rootName);
        error->append(" in this file");
        return false;
    }
    // Drops the root name and its backslash. A header of the root alone has no backslash, so min
    // keeps the count within the text and the path comes out empty.
    inside.remove_prefix(std::min(inside.size(), rootName.size() + 1));
    if (!IsStorablePath(inside)) {
        *error = "a key path has an empty part or a control character";
        return false;
    }
    path->assign(inside);
    return true;
}

bool IsBlank(std::string_view text)
{
    return Trim(text).empty();
}

} // namespace

// Bytes other than A to Z must match exactly, so the result does not depend on the locale.
bool RegNamesEqual(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    }
    return true;
}

RegDocument::RegDocument(RegRoot root) : root_(root)
{
    // Neither flag is set, so lookups pass over these lines. push_back copies, which lets one
    // object serve for both.
    Line comment;
    comment.end = lineEnd_;
    comment.text = "; Settings of the remote control driver, ";
    comment.text.append(RegRootName(root));
    comment.text.append(".");
    lines_.push_back(comment);
    comment.text = "; One [key] line per key, then one \"Name\"=\"text\" line per value; "
                   "see man irremote-settings.";
    lines_.push_back(comment);
}

bool RegDocument::Parse(std::string_view text, RegRoot root, RegDocument *document,
                        std::string *error)
{
    RegDocument parsed(root);
    // Drops the constructor's opening comment, which Text would otherwise add to every file that
    // is read.
    parsed.lines_.clear();

    std::string section;
    bool inSection = false;
    size_t number = 0;
    size_t start = 0;
    bool firstEnd = true;
    while (start < text.size()) {
        // A line ends at "\r\n", "\n" or a lone "\r" (files from old Macs).
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view raw = text.substr(start, end - start);
        // In "a\r\nb" the first line ends at index 1 with an end of length 2, so the next one
        // starts at 3. A last line without an end gets length 0.
        size_t endLength = end == text.size() ? 0 : text.compare(end, 2, "\r\n") == 0 ? 2 : 1;
        std::string_view lineEnd = text.substr(end, endLength);
        start = end + endLength;
        ++number;
        // Lines added later follow the first line end found; a text without one keeps the default
        // "\n".
        if (firstEnd && !lineEnd.empty()) {
            parsed.lineEnd_.assign(lineEnd);
            firstEnd = false;
        }

        std::string reason;
        Line line;
        line.text.assign(raw);
        line.end.assign(lineEnd);
        const std::string_view content = Trim(raw);
        // Tested before the comment case, which would let a zero byte through unseen.
        if (raw.find('\0') != std::string_view::npos) {
            reason = "a zero byte: this is not a text file";
        } else if (content.empty() || content.front() == ';' || content.front() == '#') {
            // blank line or comment
        } else if (content.front() == '[') {
            if (ParseSectionHeader(content, root, &section, &reason)) {
                inSection = true;
                line.isSection = true;
                line.path = section;
            }
        } else if (!inSection) {
            reason = "a value line before the first [key] line";
        } else if (ParseValueLine(content, &line.value, &reason)) {
            line.isValue = true;
            line.path = section;
        }
        if (!reason.empty()) {
            *error = "line " + std::to_string(number) + ": " + reason;
            return false;
        }
        parsed.lines_.push_back(std::move(line));
    }
    *document = std::move(parsed);
    return true;
}

bool RegDocument::HasKey(std::string_view path) const
{
    if (path.empty())
        return true;
    for (const Line &line : lines_) {
        if (!line.isSection || line.path.size() < path.size())
            continue;
        // For "A\B" a section "A\B\C" counts but "A\BC" does not, because the character after the
        // match must be a backslash.
        const std::string_view head = std::string_view(line.path).substr(0, path.size());
        if (RegNamesEqual(head, path) &&
            (line.path.size() == path.size() || line.path[path.size()] == '\\'))
            return true;
    }
    return false;
}

size_t RegDocument::LastSection(std::string_view path) const
{
    size_t found = lines_.size();
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].isSection && RegNamesEqual(lines_[i].path, path))
            found = i;
    }
    return found;
}

size_t RegDocument::FindValueLine(std::string_view path, std::string_view name) const
{
    size_t found = lines_.size();
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line &line = lines_[i];
        if (line.isValue && RegNamesEqual(line.path, path) && RegNamesEqual(line.value.name, name))
            found = i;
    }
    return found;
}

// The pointer leads into lines_, so it must not be used after the document is edited or destroyed.
const RegValue *RegDocument::FindValue(std::string_view path, std::string_view name) const
{
    const size_t index = FindValueLine(path, name);
    return index < lines_.size() ? &lines_[index].value : nullptr;
}

std::string RegDocument::SectionHeader(std::string_view path) const
{
    std::string header = "[";
    header.append(RegRootName(root_));
    if (!path.empty()) {
        header.push_back('\\');
        header.append(path);
    }
    header.push_back(']');
    return header;
}

// Does not look for an existing section; that is up to the caller. The header always ends up as
// the last line, which SetValue relies on to find it.
void RegDocument::AppendSection(std::string_view path)
{
    if (!lines_.empty() && !IsBlank(lines_.back().text)) {
        Line blank;
        blank.end = lineEnd_;
        lines_.push_back(std::move(blank));
    }
    Line header;
    header.end = lineEnd_;
    header.text = SectionHeader(path);
    header.isSection = true;
    header.path.assign(path);
    lines_.push_back(std::move(header));
}

bool RegDocument::AddKey(std::string_view path)
{
    // A key that exists through a subkey's section needs no section of its own.
    if (HasKey(path))
        return false;
    AppendSection(path);
    return true;
}

void RegDocument::SetValue(std::string_view path, std::string_view name, uint32_t type,
                           std::string_view data)
{
    Line line;
    line.end = lineEnd_;
    line.isValue = true;
    line.path.assign(path);
    line.value.name.assign(name);
    line.value.type = type;
    line.value.data.assign(data);

    // FindValue returns the last occurrence, so rewriting that one is enough to change the value
    // even when earlier duplicates stay.
    const size_t existing = FindValueLine(path, name);
    if (existing < lines_.size()) {
        // Keep the spelling the file has for the key and the name.
        line.path = lines_[existing].path;
        line.value.name = lines_[existing].value.name;
        line.text = FormatValueLine(line.value.name, type, data);
        line.end = lines_[existing].end;
        lines_[existing] = std::move(line);
        return;
    }
    line.text = FormatValueLine(name, type, data);

    // Needs a section of exactly this path. HasKey would not do, since it also accepts a key known
    // only through a subkey.
    size_t section = LastSection(path);
    if (section == lines_.size()) {
        AppendSection(path);
        section = lines_.size() - 1;
    }
    // After the section's last line that is not blank, before any blank lines that follow it.
    size_t end = section + 1;
    // With [A], a value, a blank line and [B] at 0 to 3, end runs to 3 and then back to 2, so the
    // new line lands right below the value.
    while (end < lines_.size() && !lines_[end].isSection)
        ++end;
    while (end > section + 1 && IsBlank(lines_[end - 1].text))
        --end;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(end), std::move(line));
}

bool RegDocument::RemoveValue(std::string_view path, std::string_view name)
{
    // All duplicates go together: removing only the last would bring an earlier one back into
    // force.
    const auto end = std::remove_if(lines_.begin(), lines_.end(), [&](const Line &line) {
        return line.isValue && RegNamesEqual(line.path, path) &&
               RegNamesEqual(line.value.name, name);
    });
    const bool removed = end != lines_.end();
    lines_.erase(end, lines_.end());
    return removed;
}

std::string RegDocument::Text() const
{
    std::string text;
    for (size_t i = 0; i < lines_.size(); ++i) {
        text.append(lines_[i].text);
        // A last line without an end that is no longer last gets one.
        const bool last = i + 1 == lines_.size();
        // Matters when SetValue or AddKey adds lines after an unfinished last line; without this
        // the two would run together and no longer parse.
        text.append(lines_[i].end.empty() && !last ? lineEnd_ : lines_[i].end);
    }
    return text;
}

} // namespace platform
