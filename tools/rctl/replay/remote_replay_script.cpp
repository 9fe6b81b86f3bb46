// SPDX-License-Identifier: MIT
#include "tools/rctl/replay/remote_replay_script.h"

#include "tools/rctl/cli/text_escape.h"
#include "tools/rctl/replay/script_words.h"

#include <charconv>
#include <cstring>
#include <set>

namespace rctl {

namespace {

using Kind = RemoteDirective::Kind;

// Script text goes into error messages only through here or after its own check, so control
// characters in a malformed line are shown escaped.
std::string Quoted(std::string_view word)
{
    return "'" + EscapeText(word) + "'";
}

bool IsDigits(std::string_view word)
{
    // The empty word must fail: WithoutLeadingZeros takes size() - 1 of its argument and
    // Fields::Device reads front(), and both count on at least one digit once this has returned
    // true.
    if (word.empty())
        return false;
    for (const char c : word) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// `digits` without its leading zeros; "0" when it is all zeros.
std::string_view WithoutLeadingZeros(std::string_view digits)
{
    const size_t first = digits.find_first_not_of('0');
    // When no nonzero digit is found the last zero stays, so "000" gives "0" and the number
    // conversion still has a digit to read.
    return first == std::string_view::npos ? digits.substr(digits.size() - 1)
                                           : digits.substr(first);
}

// A decimal number from `min` to `max`, with a '-' only where `min` is negative. Leading zeros
// are allowed, any number of them: only the value is checked against the range.
bool ParseNumber(std::string_view word, int64_t min, int64_t max, int64_t *value)
{
    // A lone "-" leaves no digits and fails below. "-0" is read as 0 where `min` is negative and
    // refused elsewhere, because the sign itself is not allowed there.
    const bool negative = !word.empty() && word.front() == '-';
    const std::string_view digits = negative ? word.substr(1) : word;
    if ((negative && min >= 0) || !IsDigits(digits))
        return false;
    // Every range here lies within 12 digits, and 12 digits fit an int64_t.
    const std::string_view significant = WithoutLeadingZeros(digits);
    // Counting after the zeros are gone lets "00000000000000000005" through as 5, while 13
    // significant digits stop here. That is why the result of from_chars needs no overflow check;
    // a range wider than 12 digits would need a larger limit.
    if (significant.size() > 12)
        return false;
    int64_t number = 0;
    std::from_chars(significant.data(), significant.data() + significant.size(), number);
    if (negative)
        number = -number;
    // `*value` is written only past this test, so a refused word leaves the caller's variable as
    // it was.
    if (number < min || number > max)
        return false;
    *value = number;
    return true;
}

// The limits are int64_t so that one ParseNumber serves both signed and unsigned fields, and even
// a mixed range such as the one `devinfo` uses, from kInt32Min to kUint32Max.
constexpr int64_t kUint32Max = 0xFFFFFFFF;
constexpr int64_t kInt32Min = -2147483648LL;
constexpr int64_t kInt32Max = 2147483647;

// One directive's words after the first, read field by field; the first field that does not
// parse leaves its reason.
class Fields {
public:
    // The object keeps views and a pointer, not copies, so the line's text and the error string
    // must outlive it. Copying it copies the reading position but shares the error string.
    Fields(std::string_view rest, std::string_view directive, std::string *error)
        : rest_(rest), directive_(directive), error_(error)
    {
    }

    bool Unsigned(uint32_t *value, const char *what, int64_t min = 0, int64_t max = kUint32Max)
    {
        // The number is read in 64 bits and then narrowed. The cast loses nothing as long as `min`
        // and `max` stay within 0 to kUint32Max, which a caller giving its own limits must
        // respect.
        int64_t number = 0;
        if (!Number(&number, what, min, max))
            return false;
        *value = static_cast<uint32_t>(number);
        return true;
    }
    bool Number(int64_t *value, const char *what, int64_t min, int64_t max)
    {
        // Reading moves `rest_` past the word, so fields have to be asked for in the order they
        // stand on the line. A missing field arrives as an empty word, which fails to parse and is
        // reported by Got as missing.
        const std::string_view word = NextWord(&rest_);
        if (ParseNumber(word, min, max, value))
            return true;
        return Fail(error_, Named(what) + " is a decimal number from " + std::to_string(min) +
                                " to " + std::to_string(max) + Got(word));
    }
    bool Hex(uint32_t *value, size_t digits, const char *what)
    {
        const std::string_view word = NextWord(&rest_);
        if (ParseHex(word, digits, value))
            return true;
        return Fail(error_,
                    Named(what) + " is " + std::to_string(digits) + " hex digits" + Got(word));
    }
    // `null`, or `d` and a label number from 1 (0 stands for null), of any length. A label is
    // spelled as the output prints it, so it has no leading zero. One beyond what a 64-bit
    // number holds is kept as the largest: no script creates that many devices, so either way
    // it names none.
    bool Device(uint64_t *label)
    {
        const std::string_view word = NextWord(&rest_);
        if (word == "null") {
            *label = 0;
            return true;
        }
        // substr(1) on an empty view would throw, hence the 0 when the word is missing; the test
        // below then rejects it.
        const std::string_view digits = word.substr(word.empty() ? 0 : 1);
        // The order of the tests matters: front() may be read only after IsDigits has ruled out an
        // empty view. "d0" is refused too, as 0 is kept for `null`.
        if (word.starts_with('d') && IsDigits(digits) && digits.front() != '0') {
            uint64_t number = 0;
            // On overflow from_chars leaves `number` at 0, which would mean null, so the error
            // code decides. For example, d99999999999999999999 becomes UINT64_MAX and not 0.
            const std::from_chars_result read =
                std::from_chars(digits.data(), digits.data() + digits.size(), number);
            *label = read.ec == std::errc() ? number : UINT64_MAX;
            return true;
        }
        return Fail(error_, "the device of " + Quoted(directive_) +
                                " is a label d1, d2, ... or 'null'" + Got(word));
    }
    // Letters and digits, not `null`; with `allowNull`, `null` gives "".
    bool Name(std::string *name, bool allowNull = false)
    {
        const std::string_view word = NextWord(&rest_);
        bool ok = !word.empty();
        for (const char c : word)
            ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
        // `null` consists of letters and would pass the check above, so it is handled before `ok`
        // is looked at. The empty name can stand for it because an empty word is never accepted as
        // a name.
        if (word == "null") {
            if (!allowNull)
                return Fail(error_, "'null' is not a registration name; choose another");
            name->clear();
            return true;
        }
        if (!ok)
            return Fail(error_, "the registration name of " + Quoted(directive_) +
                                    " is letters and digits" + Got(word));
        *name = std::string(word);
        return true;
    }
    std::string_view Word() { return NextWord(&rest_); }
    // Looks without consuming, which lets `devinfo` ask whether its optional value is there before
    // reading it.
    bool AtEnd() { return TrimBlanks(rest_).empty(); }
    // True when nothing follows; else the directive's usage.
    bool End(const char *usage)
    {
        if (AtEnd())
            return true;
        return Fail(error_, Quoted(directive_) + " takes " + usage + ", nothing more");
    }

private:
    std::string Named(const char *what) const
    {
        return std::string(what) + " of " + Quoted(directive_);
    }
    static std::string Got(std::string_view word)
    {
        return word.empty() ? ", but is missing" : ", not " + Quoted(word);
    }

    // The part of the line not read yet; each read shortens it from the front.
    std::string_view rest_;
    std::string_view directive_;
    std::string *error_;
};

bool ParseDevice(Fields &f, RemoteDirective *d, std::string *error)
{
    d->kind = Kind::Device;
    if (!f.Unsigned(&d->index, "the index", 0, 0xFFFF))
        return false;
    const std::string_view what = f.Word();
    // These two reports carry no key, so `key` stays empty and the line must end here.
    if (what == "nocap" || what == "nokey") {
        d->report =
            what == "nocap" ? RemoteDirective::Report::NoCap : RemoteDirective::Report::NoKey;
        return f.End("an index and 'key KEY', 'nocap' or 'nokey'");
    }
    if (what != "key") {
        return Fail(error, "'device' takes an index and 'key KEY', 'nocap' or 'nokey', e.g. "
                           "'device 0 key NOID'");
    }
    d->report = RemoteDirective::Report::Key;
    const std::string_view key = f.Word();
    // Bytes of 0x80 and up fail whether char is signed or not: as negative values they are below
    // 0x21, as positive ones above 0x7E.
    bool printable = !key.empty() && key.size() <= 23;
    for (const char c : key)
        printable = printable && c >= 0x21 && c <= 0x7E;
    if (!printable) {
        return Fail(error,
                    "the hardware key of 'device' is 1 to 23 printable characters "
                    "without blanks" +
                        std::string(key.empty() ? ", but is missing" : ", not " + Quoted(key)));
    }
    d->key = std::string(key);
    return f.End("an index and 'key KEY'");
}

bool ParseAttach(Fields &f, RemoteDirective *d, std::string *error)
{
    d->kind = Kind::Attach;
    const std::string_view option = f.Word();
    // A bare `attach` keeps the defaults of RemoteDirective: AttachAs::Normal and an open result
    // of 0.
    if (option.empty())
        return true;
    if (option == "opendriver") {
        d->attachAs = RemoteDirective::AttachAs::OpenDriverFails;
        int64_t result = 0;
        // The upper limit of -1 keeps out 0 and positive results, since this option describes an
        // open that fails.
        if (!f.Number(&result, "the open's result", kInt32Min, -1))
            return false;
        d->openResult = static_cast<int32_t>(result);
    } else if (option == "version0") {
        d->attachAs = RemoteDirective::AttachAs::VersionZero;
    } else if (option == "noslot") {
        d->attachAs = RemoteDirective::AttachAs::NoSlot;
    } else {
        return Fail(error, "'attach' takes nothing, 'opendriver R' (R negative), 'version0' or "
                           "'noslot', not " +
                               Quoted(option));
    }
    return f.End("one option");
}

bool ParseEnum(Fields &f, RemoteDirective *d)
{
    d->kind = Kind::Enum;
    // The first word is read from a copy, so `f` still stands before it. If it is `start` or
    // `next`, the copy's position is taken over; otherwise Device reads the same word again from
    // `f` and gives its own reason when it is no label.
    Fields probe = f;
    const std::string_view from = probe.Word();
    if (from == "start" || from == "next") {
        f = probe;
        d->enumFrom =
            from == "start" ? RemoteDirective::EnumFrom::Start : RemoteDirective::EnumFrom::Next;
    } else {
        d->enumFrom = RemoteDirective::EnumFrom::Device;
        if (!f.Device(&d->device))
            return false;
    }
    return f.End("'start', 'next' or a device");
}

// Each branch sets the kind and reads its fields left to right. The && chains stop at the first
// failure, so `error` holds the reason for the first bad field, and End comes last to refuse
// leftover words.
bool ParseDirective(std::string_view word, Fields &f, RemoteDirective *d, std::string *error)
{
    if (word == "device")
        return ParseDevice(f, d, error);
    if (word == "maxdevices") {
        d->kind = Kind::MaxDevices;
        return f.Unsigned(&d->count, "the count") && f.End("a count");
    }
    if (word == "attach")
        return ParseAttach(f, d, error);
    if (word == "scancode") {
        d->kind = Kind::Scancode;
        // Hex writes 32 bits but `word` has 16, so it goes through a local. Four hex digits fit:
        // `scancode 0000 8005` gives index 0 and word 0x8005.
        uint32_t wordValue = 0;
        if (!f.Hex(&d->index, 4, "the device index") || !f.Hex(&wordValue, 4, "the key code word"))
            return false;
        d->word = static_cast<uint16_t>(wordValue);
        return f.End("a device index and a key code word, e.g. 'scancode 0000 8005'");
    }
    if (word == "arrive" || word == "leave") {
        d->kind = word == "arrive" ? Kind::Arrive : Kind::Leave;
        // The replay packs the index into the upper 16 bits of the message parameter with the
        // arrival flag in bit 0, so `arrive 3` becomes 0x00030001. An index above 0xFFFF would
        // lose bits there.
        return f.Unsigned(&d->index, "the index", 0, 0xFFFF) && f.End("an index");
    }
    if (word == "wait") {
        d->kind = Kind::Wait;
        return f.Unsigned(&d->count, "the time in ms", 1, kMaxWaitMs) && f.End("a time");
    }
    if (word == "open" || word == "setinfo") {
        d->kind = word == "open" ? Kind::Open : Kind::SetInfo;
        return f.End("nothing");
    }
    if (word == "enum")
        return ParseEnum(f, d);
    if (word == "getinfo") {
        d->kind = Kind::GetInfo;
        return f.Unsigned(&d->selector, "the selector") && f.End("a selector");
    }
    if (word == "devinfo") {
        d->kind = Kind::DevInfo;
        if (!f.Device(&d->device) || !f.Unsigned(&d->selector, "the selector"))
            return false;
        // Without a value `d->value` stays 0. The range covers both spellings of a 32-bit pattern:
        // the replay casts to uint32_t, so -1 and 4294967295 both pass 0xFFFFFFFF.
        if (!f.AtEnd() && !f.Number(&d->value, "the value", kInt32Min, kUint32Max))
            return false;
        return f.End("a device, a selector and an optional value");
    }
    if (word == "speed") {
        d->kind = Kind::Speed;
        return f.Device(&d->device) && f.Unsigned(&d->selector, "the selector") &&
               f.Number(&d->value, "the value", kInt32Min, kInt32Max) &&
               f.End("a device, a selector and a value");
    }
    if (word == "register") {
        d->kind = Kind::Register;
        // The kind is stored in `selector`, the field other directives use for S. A negative user
        // value is kept signed here and turns into its 32-bit pattern when the replay runs it.
        return f.Name(&d->name) && f.Device(&d->device) && f.Unsigned(&d->selector, "the kind") &&
               f.Hex(&d->filter, 8, "the filter") &&
               f.Number(&d->value, "the user value", kInt32Min, kInt32Max) &&
               f.End("a name, a device, a kind, a filter and a user value");
    }
    if (word == "global") {
        d->kind = Kind::Global;
        return f.Name(&d->name) && f.Unsigned(&d->selector, "the kind") &&
               f.Number(&d->value, "the user value", kInt32Min, kInt32Max) &&
               f.End("a name, a kind and a user value");
    }
    if (word == "unregister") {
        d->kind = Kind::Unregister;
        // Only this directive allows `null`; the replay turns the resulting empty name into handle
        // 0.
        return f.Name(&d->name, true) && f.End("a name or 'null'");
    }
    if (word == "usecount") {
        d->kind = Kind::UseCount;
        // The mode's limits are those of int16_t, the type in which the replay reads a mode back
        // for `getmode`.
        return f.Device(&d->device) && f.Number(&d->value, "the mode", -32768, 32767) &&
               f.End("a device and a mode");
    }
    if (word == "getmode") {
        d->kind = Kind::GetMode;
        return f.Device(&d->device) && f.End("a device");
    }
    if (word == "setmode") {
        d->kind = Kind::SetMode;
        return f.Number(&d->value, "the mode", -32768, 32767) && f.End("a mode");
    }
    return Fail(error, "unknown directive " + Quoted(word) +
                           "; 'rctl replay --help' lists the directives of --remote");
}

// Lists the exceptions, so a newly added kind requires an earlier `attach` unless it is named
// here.
bool NeedsAttach(Kind kind)
{
    return kind != Kind::Device && kind != Kind::MaxDevices && kind != Kind::Attach;
}

} // namespace

bool ParseRemoteReplayLine(std::string_view line, RemoteDirective *directive, bool *isDirective,
                           std::string *error)
{
    *isDirective = false;
    std::string_view rest;
    // For a blank or comment line the word is empty, and `*directive` is left untouched. Otherwise
    // it is reset first, so no field of an earlier line survives in a reused object.
    const std::string_view word = DirectiveWord(line, &rest);
    if (word.empty())
        return true;
    *directive = RemoteDirective{};
    Fields fields(rest, word, error);
    // On failure `*directive` may be partly filled, so callers should use it only when
    // `*isDirective` is true.
    if (!ParseDirective(word, fields, directive, error))
        return false;
    *isDirective = true;
    return true;
}

bool ReadRemoteReplayScript(std::istream &in, std::vector<RemoteDirective> *script, int *errorLine,
                            std::string *error)
{
    std::string line;
    bool attached = false;
    std::set<std::string> names;
    // Blank and comment lines are counted as well, so `errorLine` and each directive's `line`
    // match the script's own numbering.
    for (int number = 1; ReadScriptLine(in, &line); ++number) {
        RemoteDirective directive;
        bool isDirective = false;
        *errorLine = number;
        if (!ParseRemoteReplayLine(line, &directive, &isDirective, error))
            return false;
        if (!isDirective)
            continue;
        if (directive.kind == Kind::Attach && attached)
            return Fail(error, "a second 'attach'; a process attaches once");
        if (NeedsAttach(directive.kind) && !attached) {
            return Fail(error, "'attach' must come first: every directive but 'device' and "
                               "'maxdevices' needs the process attached");
        }
        if (directive.kind == Kind::Attach)
            attached = true;
        if (directive.kind == Kind::Register || directive.kind == Kind::Global)
            names.insert(directive.name);
        // `names` only grows, so a name may be registered again or unregistered twice. The check
        // proves that an earlier line used the name, not that the call made there succeeded.
        if (directive.kind == Kind::Unregister && !directive.name.empty() &&
            names.count(directive.name) == 0) {
            return Fail(error, "'unregister " + directive.name +
                                   "': no earlier 'register' or 'global' gave that name");
        }
        directive.line = number;
        // Directives are appended as they are read: on failure `script` still holds those before
        // the bad line, and anything it held on entry stays.
        script->push_back(std::move(directive));
    }
    *errorLine = 0;
    // Reaching the end is success even if the script is empty or has no `attach`; the line number
    // 0 then means no error.
    return true;
}

} // namespace rctl
