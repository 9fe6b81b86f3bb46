// SPDX-License-Identifier: MIT
// TOML source text to a keymap: which keys each table takes, their types, and the mode names
// that commands may use.
#include "remote/keymap_source/keymap_source.h"
#include "remote/keymap_source/keymap_toml.h"

#include "remote/keymaps/keymap_layout.h"

namespace keymap_source {

namespace {

using toml::Entry;
using toml::Value;

// Turns a parsed TOML document into a KeymapSource and collects the errors in its keys, types and
// mode names. ReadKeymapSource drives it: toml::Parse first, then one Reader over the root
// entries, the [[mode]] tables and last the [[key]] tables, because the per-mode lists of a key
// are sized and indexed by the modes already read. A value that cannot be read adds a problem and
// leaves its default, and reading goes on. ValidateKeymap runs only when reading found no problem,
// and the keymap is returned only when validation finds none either.
const char *KindName(Value::Kind kind)
{
    switch (kind) {
    case Value::Kind::String:
        return "a string";
    case Value::Kind::Integer:
        return "an integer";
    case Value::Kind::Boolean:
        return "true or false";
    case Value::Kind::Table:
        return "an inline table";
    }
    return "a value";
}

// Serves one ReadKeymapSource call and refers to that caller's list, which must outlive it. The
// Read methods return nothing: whether they succeeded shows in the list being empty.
class Reader {
public:
    explicit Reader(std::vector<SourceProblem> &problems) : problems_(problems) {}

    void Fail(int line, std::string message) { problems_.push_back({line, std::move(message)}); }

    // Every key of `entries` must be one of `allowed`.
    void OnlyKeys(const std::vector<Entry> &entries, std::initializer_list<const char *> allowed,
                  const std::string &where)
    {
        // Each stray key gets its own message, so a misspelt optional key such as "repeats" is not
        // silently dropped.
        for (const Entry &e : entries) {
            bool known = false;
            for (const char *a : allowed)
                known = known || e.key == a;
            if (known)
                continue;
            std::string list;
            for (const char *a : allowed)
                list += std::string(list.empty() ? "" : ", ") + a;
            Fail(e.line, "unknown key '" + e.key + "' in " + where + "; the keys are " + list);
        }
    }

    // Null covers two cases: the key is absent, which is not reported here, or it has the wrong
    // kind, which is. Callers that require the key ask toml::Find again, so that a wrong kind
    // gives one message and not a second one about a missing key. The pointer leads into `entries`
    // and holds while they are unchanged.
    const Value *Typed(const std::vector<Entry> &entries, const char *key, Value::Kind kind)
    {
        const Entry *e = toml::Find(entries, key);
        if (!e)
            return nullptr;
        // Kinds are not converted: code = "12" is reported and not read as 12.
        if (e->value.kind != kind) {
            Fail(e->line, std::string("'") + key + "' must be " + KindName(kind) + ", not " +
                              KindName(e->value.kind));
            return nullptr;
        }
        return &e->value;
    }

    void ReadRoot(const toml::Table &root, KeymapSource &keymap)
    {
        OnlyKeys(root.entries, {"device"}, "the top level");
        if (const Value *v = Typed(root.entries, "device", Value::Kind::String)) {
            keymap.device = v->string;
            keymap.deviceLine = v->line;
        } else if (!toml::Find(root.entries, "device")) {
            // An absent key has no line of its own, so the message points to the first line, where
            // the key belongs.
            Fail(1, "the device name is missing; begin the file with device = \"...\"");
        }
    }

    void ReadMode(const toml::Table &table, KeymapSource &keymap)
    {
        OnlyKeys(table.entries, {"name", "id"}, "[[mode]]");
        ModeSource mode;
        mode.line = table.line;
        const Value *name = Typed(table.entries, "name", Value::Kind::String);
        const Value *id = Typed(table.entries, "id", Value::Kind::Integer);
        if (!toml::Find(table.entries, "name"))
            Fail(table.line, "this [[mode]] has no name");
        if (!toml::Find(table.entries, "id"))
            Fail(table.line, "this [[mode]] has no id");
        if (name)
            mode.name = name->string;
        if (id)
            mode.id = id->integer;
        // The mode is added even when its name or id could not be read, so mode indexes keep
        // following the order of the tables. The problem already listed keeps such a keymap from
        // being returned.
        keymap.modes.push_back(std::move(mode));
    }

    // "; the modes are 'tv', 'music' and 'video'", for a message about a mode name.
    static std::string ModeList(const KeymapSource &keymap)
    {
        if (keymap.modes.empty())
            return "; no [[mode]] is defined";
        std::string list = keymap.modes.size() == 1 ? "; the mode is " : "; the modes are ";
        for (size_t m = 0; m < keymap.modes.size(); ++m) {
            if (m > 0)
                list += m + 1 == keymap.modes.size() ? " and " : ", ";
            list += "'" + keymap.modes[m].name + "'";
        }
        return list;
    }

    // A command is a number, or for a mode-switch key the name of the mode it selects.
    bool Command(const Value &v, const KeymapSource &keymap, int64_t &out)
    {
        // A number is taken as it stands; its range and, for a mode-switch key, its target are
        // checked later by ValidateKeymap.
        if (v.kind == Value::Kind::Integer) {
            out = v.integer;
            return true;
        }
        if (v.kind == Value::Kind::String) {
            // With a mode 'music' of id 3, the command "music" becomes 3. The match is exact, and
            // the first mode of that name wins. The name is resolved whether or not the key has
            // mode_switch set.
            for (const ModeSource &mode : keymap.modes) {
                if (mode.name == v.string) {
                    out = mode.id;
                    return true;
                }
            }
            Fail(v.line, "no mode is named '" + v.string + "'" + ModeList(keymap));
            return false;
        }
        Fail(v.line,
             std::string("a command must be an integer or a mode name, not ") + KindName(v.kind));
        return false;
    }

    void ReadKey(const toml::Table &table, KeymapSource &keymap)
    {
        OnlyKeys(table.entries,
                 {"code", "name", "command", "commands", "input", "inputs", "repeat", "mode_switch",
                  "initial_delay_ms", "repeat_interval_ms"},
                 "[[key]]");
        KeySource key;
        key.line = table.line;
        if (const Value *v = Typed(table.entries, "code", Value::Kind::Integer))
            key.code = v->integer;
        else if (!toml::Find(table.entries, "code"))
            Fail(table.line, "this [[key]] has no code");
        if (const Value *v = Typed(table.entries, "name", Value::Kind::String))
            key.name = v->string;
        // Writing false is the same as leaving the key out, since the flag is only ever set. The
        // same goes for mode_switch below.
        if (const Value *v = Typed(table.entries, "repeat", Value::Kind::Boolean); v && v->boolean)
            key.flags |= ravonel::KEY_REPEAT;
        if (const Value *v = Typed(table.entries, "mode_switch", Value::Kind::Boolean);
            v && v->boolean)
            key.flags |= ravonel::KEY_MODESWITCH;
        if (const Value *v = Typed(table.entries, "initial_delay_ms", Value::Kind::Integer))
            key.initialDelayMs = v->integer;
        if (const Value *v = Typed(table.entries, "repeat_interval_ms", Value::Kind::Integer))
            key.repeatIntervalMs = v->integer;
        // Both calls need the complete mode list, as they size the key's lists by it.
        ReadCommands(table, keymap, key);
        ReadInputs(table, keymap, key);
        keymap.keys.push_back(std::move(key));
    }

    // `input` names the key every mode sends; `inputs` names modes, and wins over it. Both are
    // optional: a mode without one sends no input key.
    void ReadInputs(const toml::Table &table, const KeymapSource &keymap, KeySource &key)
    {
        // Filled first, so that the list has one entry per mode on every way out, including the
        // early return below.
        key.inputs.assign(keymap.modes.size(), std::string());
        if (const Value *v = Typed(table.entries, "input", Value::Kind::String))
            key.inputs.assign(keymap.modes.size(), v->string);
        const Value *perMode = Typed(table.entries, "inputs", Value::Kind::Table);
        if (!perMode)
            return;
        // With the modes tv and music, inputs = { music = "KEY_5" } stops the search at m = 1 and
        // replaces only that entry. Reaching the mode count means that no mode has the name.
        // Whether the string is a kernel key name is left to ValidateKeymap.
        for (const Entry &e : perMode->table) {
            size_t m = 0;
            while (m < keymap.modes.size() && keymap.modes[m].name != e.key)
                ++m;
            if (m == keymap.modes.size())
                Fail(e.line, "'inputs' names the mode '" + e.key + "', which is not defined" +
                                 ModeList(keymap));
            else if (e.value.kind != Value::Kind::String)
                Fail(e.line, std::string("an input key is a string such as \"KEY_VOLUMEUP\", "
                                         "not ") +
                                 KindName(e.value.kind));
            else
                key.inputs[m] = e.value.string;
        }
    }

    // `command` gives every mode the same command; `commands` names modes, and wins over it.
    void ReadCommands(const toml::Table &table, const KeymapSource &keymap, KeySource &key)
    {
        // Tells a command of 0 that was written from the 0 that merely fills the list; the
        // commands alone could not show which it is.
        std::vector<bool> given(keymap.modes.size(), false);
        key.commands.assign(keymap.modes.size(), 0);
        const Entry *all = toml::Find(table.entries, "command");
        int64_t command = 0;
        // A misspelt mode name is the cause: the modes it leaves without a command follow from
        // it and are not reported besides.
        bool misnamed = false;
        // With three modes, command = 7 gives {7, 7, 7} and marks all of them as given. Entries in
        // 'commands' then overwrite single modes, so the order of the two steps is what lets
        // 'commands' win.
        if (all && Command(all->value, keymap, command)) {
            key.commands.assign(keymap.modes.size(), command);
            given.assign(keymap.modes.size(), true);
        } else if (all) {
            misnamed = true;
        }
        if (const Value *v = Typed(table.entries, "commands", Value::Kind::Table)) {
            for (const Entry &e : v->table) {
                size_t m = 0;
                while (m < keymap.modes.size() && keymap.modes[m].name != e.key)
                    ++m;
                // Here m is one past the last mode and must not be used as an index, hence the
                // continue.
                if (m == keymap.modes.size()) {
                    Fail(e.line, "'commands' names the mode '" + e.key + "', which is not defined" +
                                     ModeList(keymap));
                    misnamed = true;
                    continue;
                }
                // `command` is shared by all entries and keeps its earlier value when the call
                // fails, so it is stored only on success.
                if (Command(e.value, keymap, command)) {
                    key.commands[m] = command;
                    given[m] = true;
                } else {
                    misnamed = true;
                }
            }
        } else if (!all) {
            Fail(table.line, "this [[key]] has no command; give 'command' for every mode or "
                             "'commands' = { mode = command, ... }");
            return;
        }
        // With the modes tv and music, commands = { tv = 1 } gives one message, for music. A
        // misnamed mode or an unreadable command skips the whole loop.
        for (size_t m = 0; m < given.size() && !misnamed; ++m) {
            if (!given[m])
                Fail(table.line, "this [[key]] has no command for mode '" + keymap.modes[m].name +
                                     "'; add it to 'commands' or give 'command' for every mode");
        }
    }

private:
    std::vector<SourceProblem> &problems_;
};

} // namespace

std::optional<KeymapSource> ReadKeymapSource(std::string_view text,
                                             std::vector<SourceProblem> &problems)
{
    // Drops whatever the caller left in the list, because the tests below take an empty list to
    // mean that this read found nothing wrong.
    problems.clear();
    toml::ParseError error;
    std::optional<toml::Document> doc = toml::Parse(text, error);
    if (!doc) {
        // Syntax gives one problem at most, since the parser stops there; the reading steps below
        // can add many.
        problems.push_back({error.line, error.message});
        return std::nullopt;
    }
    Reader reader(problems);
    KeymapSource keymap;
    reader.ReadRoot(doc->root, keymap);
    // Modes first, wherever they stand, so that keys may name any of them.
    for (const toml::Table &t : doc->arrayTables) {
        if (t.name == "mode")
            reader.ReadMode(t, keymap);
        else if (t.name != "key")
            reader.Fail(t.line, "unknown table [[" + t.name +
                                    "]]; the tables are [[mode]] and "
                                    "[[key]]");
    }
    for (const toml::Table &t : doc->arrayTables) {
        if (t.name == "key")
            reader.ReadKey(t, keymap);
    }
    // Stops before validation, which would otherwise also judge values left at their defaults,
    // such as a missing id that reads as 0.
    if (!problems.empty())
        return std::nullopt;
    problems = ValidateKeymap(keymap);
    if (!problems.empty())
        return std::nullopt;
    return keymap;
}

} // namespace keymap_source
