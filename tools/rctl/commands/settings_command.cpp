// SPDX-License-Identifier: MIT
// rctl settings: the driver's values and the COM names in the settings store, each with what
// the driver will make of it.
#include "tools/rctl/cli/command_line.h"
#include "tools/rctl/commands/commands.h"
#include "tools/rctl/commands/settings_command_text.h"

#include "platform/core/thread.h"
#include "platform/registry/com_ports.h"
#include "platform/registry/config_dir.h"
#include "platform/registry/registry.h"
#include "receiver/settings/priority_setting.h"
#include "receiver/settings/settings.h"
#include "tools/rctl/ports/serial_devices.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace rctl {

namespace {

using pembrix::DriverSetting;
using platform::RegKey;
using platform::RegRoot;
using platform::RegStatus;

// Runs the list, get, set and unset actions on the settings store. RunSettings checks the words,
// and FindTarget turns a name into a Target, which says where the value is kept and which of three
// kinds it is. Reading goes through ReadStored into a StoredSetting, which Describe then puts into
// words by kind. Set judges the text before it opens the store, so a refused text changes nothing.
// A store that fails ends in StoreFailure and exit status 1, while a wrong name, text or word
// count gives 2.
constexpr int kComCount = 9;

// The parser accepts any number of operands because the right count depends on the action;
// RunSettings checks it.
constexpr CommandSyntax kSyntax{"settings", {}, kAnyOperands};

void PrintUsage(FILE *out)
{
    std::fprintf(out,
                 "usage: rctl settings list\n"
                 "       rctl settings get NAME\n"
                 "       rctl settings set NAME TEXT\n"
                 "       rctl settings unset NAME\n"
                 "\n"
                 "Shows and changes the driver's values in the settings store (in\n"
                 "$IRR_CONFIG_DIR, else $XDG_CONFIG_HOME/irremote, else ~/.config/irremote),\n"
                 "each with its stored text and the value the driver will use after parsing\n"
                 "and limits. NAME is a driver value (e.g. TimeOut, PortSearchOrder) or a COM\n"
                 "name, COM1 to COM9, whose text is the device it opens:\n"
                 "  rctl settings set COM1 /dev/ttyUSB0\n"
                 "Changes take effect at the next start of the receiver. 'unset' removes a\n"
                 "value, so that the driver writes and uses its default again.\n"
                 "\n"
                 "Exit status: 0 done, 1 the store cannot be read or written, 2 a usage error.\n");
}

// The values of the driver's "Platform" subkey, which only this port of the driver reads, and
// which the driver reads without writing their defaults into the store.
enum class PlatformValue {
    // Marks a Target that is a driver value or a COM name; Set and Describe test for it before
    // they treat the value as a Platform one.
    None,
    PointerBackend,   ///< "auto", "uinput", "x11" or "recorder"
    RealtimePriority, ///< 0 (none) to kMaxRealtimePriority
};

// A name the command knows: a driver value, a value of the Platform subkey or a COM name.
struct Target {
    // The kind of a Target follows from three fields: `setting` is non-null for a driver value,
    // `platformValue` is not None for a Platform value, and `comName` is non-empty for a COM name.
    // The builders below fill just one of them, and Set and Describe rely on that.
    const DriverSetting *setting = nullptr; ///< a driver value, or null for the others
    PlatformValue platformValue = PlatformValue::None;
    std::string comName;                    ///< "COM1" ... "COM9"
    // ComTarget and PlatformTarget leave this default as it is; only DriverTarget replaces it,
    // with the root from the setting's own place.
    RegRoot root = RegRoot::LocalMachine;
    std::string keyPath; ///< the key the value is in, under `root`
    std::string name;    ///< the value's name as the driver spells it
};

// The Target keeps the address of `setting`, not a copy, so the setting must outlive the Target.
Target DriverTarget(const DriverSetting &setting)
{
    Target target;
    target.setting = &setting;
    target.root = setting.place.root;
    target.keyPath = std::string(setting.place.keyPath) + "\\" + setting.place.subkey;
    target.name = setting.place.valueName;
    return target;
}

// Builds the key and value name from the number, so 3 gives "COM3". The callers pass 1 to 9.
Target ComTarget(int number)
{
    Target target;
    target.comName = "COM" + std::to_string(number);
    target.keyPath = std::string(platform::kSerialPortsKey);
    target.name = target.comName;
    return target;
}

// Must not be called with None: whatever is not PointerBackend gets the name RealtimePriority.
Target PlatformTarget(PlatformValue value)
{
    Target target;
    target.platformValue = value;
    target.keyPath = std::string(pembrix::DriverKey) + "\\Platform";
    target.name = value == PlatformValue::PointerBackend ? "PointerBackend" : "RealtimePriority";
    return target;
}

// Tries driver values first, then the Platform values, then COM names, and the first match wins.
// `*target` is written only when the result is true.
bool FindTarget(const std::string &name, Target *target)
{
    if (const DriverSetting *setting = pembrix::FindDriverSetting(name)) {
        *target = DriverTarget(*setting);
        return true;
    }
    for (const PlatformValue value :
         {PlatformValue::PointerBackend, PlatformValue::RealtimePriority}) {
        // The comparison ignores case, while the Target carries the exact spelling, so the store
        // is addressed by one name however the user typed it.
        if (strcasecmp(name.c_str(), PlatformTarget(value).name.c_str()) == 0) {
            *target = PlatformTarget(value);
            return true;
        }
    }
    // Exactly four characters with a last digit from 1 to 9: "com3" becomes COM3, while "COM0" and
    // "COM10" are not names here.
    if (name.size() == 4 && strncasecmp(name.c_str(), "COM", 3) == 0 && name[3] >= '1' &&
        name[3] <= '9') {
        *target = ComTarget(name[3] - '0');
        return true;
    }
    return false;
}

// One line naming the cause and what to do, for a store that cannot be used.
int StoreFailure(RegRoot root, RegStatus status, const char *doing)
{
    std::string problem;
    // An oversized value is reported by its own status, before the file is checked, because the
    // advice to mend the file would not help. For the other failures CheckSettingsFile decides:
    // when it finds the file itself bad, its explanation is printed, else the plain status with a
    // hint about the directory.
    if (status == RegStatus::TooLarge) {
        std::fprintf(stderr, "rctl settings: cannot %s %s: %s\n", doing,
                     platform::SettingsFilePath(root).c_str(), platform::RegStatusText(status));
    } else if (platform::CheckSettingsFile(root, &problem) != RegStatus::Ok) {
        std::fprintf(stderr, "rctl settings: %s; fix or move the file and try again\n",
                     problem.c_str());
    } else {
        std::fprintf(stderr, "rctl settings: cannot %s %s: %s; check the file and its directory\n",
                     doing, platform::SettingsFilePath(root).c_str(),
                     platform::RegStatusText(status));
    }
    // The result is the exit status for a store failure, so that callers can return this call
    // directly.
    return 1;
}

// Reads a value whole, whatever its size. False (with the status) when the store fails.
bool ReadStored(const Target &target, StoredSetting *stored, RegStatus *failure)
{
    *stored = StoredSetting{};
    // The state stays Missing until the end, so a key or value that is not found needs no further
    // marking.
    RegKey key;
    RegStatus status = platform::OpenRegKey(RegKey::Root(target.root), target.keyPath, &key);
    // The first query passes no buffer and only learns the size; the second fetches the bytes into
    // a buffer of that size.
    uint32_t size = 0;
    if (status == RegStatus::Ok)
        status = platform::QueryRegValue(key, target.name, &stored->type, nullptr, &size);
    if (status == RegStatus::Ok) {
        stored->data.resize(size);
        status =
            platform::QueryRegValue(key, target.name, &stored->type, stored->data.data(), &size);
        // Cuts the buffer to the size that the second query reported, so that no filler bytes
        // count as stored data.
        stored->data.resize(size);
    }
    // An absent key or value is a normal answer, not a failure: the caller sees true and the state
    // Missing.
    if (status == RegStatus::NotFound)
        return true;
    if (status != RegStatus::Ok) {
        *failure = status;
        return false;
    }
    // The driver reads into a buffer of 32 bytes, which must also hold the text's end.
    const bool fits = size < pembrix::kValueBufferSize ||
                      (size == pembrix::kValueBufferSize &&
                       std::memchr(stored->data.data(), '\0', size) != nullptr);
    // With a buffer of 32 bytes, 31 bytes fit; 32 bytes fit only if one of them is zero; 33 do
    // not. A COM name can be marked TooLong as well, but DescribeComDevice does not hold that
    // against it.
    stored->state = fits ? StoredSetting::State::Text : StoredSetting::State::TooLong;
    return true;
}

// Chooses the wording by the kind of target. The Platform values return from the switch; after it,
// a null `setting` means a COM name.
std::string Describe(const Target &target, const StoredSetting &stored)
{
    switch (target.platformValue) {
    case PlatformValue::PointerBackend:
        return DescribePointerBackend(stored);
    case PlatformValue::RealtimePriority:
        return DescribeRealtimePriority(stored);
    case PlatformValue::None:
        break;
    }
    return target.setting ? DescribeDriverValue(*target.setting, stored)
                          : DescribeComDevice(target.comName, stored);
}

// Why a Platform value's text cannot be stored, or "" when it can: the driver would pass over a
// text it does not understand, so it is refused here rather than stored.
std::string PlatformValueProblem(PlatformValue value, const std::string &text)
{
    // Any value other than PointerBackend is checked as a priority, so the caller must rule out
    // None first, as Set does.
    if (value == PlatformValue::PointerBackend) {
        return IsPointerBackendName(text)
                   ? ""
                   : "PointerBackend takes auto, uinput, x11 or recorder, not '" + text + "'";
    }
    const std::string range =
        "0 (no real-time priority) to " + std::to_string(platform::kMaxRealtimePriority);
    // At most three characters, each a digit, so std::stoi below can neither throw nor overflow.
    // Signs and blanks are refused: "-1" and " 5" fail here, while "05" passes.
    bool digits = !text.empty() && text.size() <= 3;
    for (const char c : text)
        digits = digits && c >= '0' && c <= '9';
    // The order matters: std::stoi runs only once the text is known to be digits.
    if (!digits || std::stoi(text) > platform::kMaxRealtimePriority)
        return "RealtimePriority takes a number from " + range + ", not '" + text + "'";
    return "";
}

// The column widths match the heading that List prints. They are minimum widths, so a long text
// pushes the next column to the right and is not cut.
void PrintRow(const Target &target, const StoredSetting &stored)
{
    std::printf("%-18s %-22s %s\n", target.name.c_str(), DescribeStored(stored).c_str(),
                Describe(target, stored).c_str());
}

// The order here is the order of the rows in the listing: driver values as their table has them,
// then the Platform values, then COM1 to COM9.
std::vector<Target> AllTargets()
{
    std::vector<Target> targets;
    for (const DriverSetting &setting : pembrix::DriverSettingTable())
        targets.push_back(DriverTarget(setting));
    targets.push_back(PlatformTarget(PlatformValue::PointerBackend));
    targets.push_back(PlatformTarget(PlatformValue::RealtimePriority));
    for (int number = 1; number <= kComCount; ++number)
        targets.push_back(ComTarget(number));
    return targets;
}

// Each value is read and printed in turn, so a store failure midway leaves the earlier rows on the
// screen and ends with status 1. A missing value is no failure and gets its row.
int List()
{
    std::printf("%-18s %-22s %s\n", "NAME", "STORED", "DRIVER USES");
    for (const Target &target : AllTargets()) {
        StoredSetting stored;
        RegStatus failure = RegStatus::Ok;
        if (!ReadStored(target, &stored, &failure))
            return StoreFailure(target.root, failure, "read");
        PrintRow(target, stored);
    }
    return 0;
}

// Prints the same row as the listing, then where the value is kept. A name that is not set still
// succeeds, with "(missing)" in the row.
int Get(const Target &target)
{
    StoredSetting stored;
    RegStatus failure = RegStatus::Ok;
    if (!ReadStored(target, &stored, &failure))
        return StoreFailure(target.root, failure, "read");
    PrintRow(target, stored);
    std::printf("  in %s\\%s\n", std::string(platform::RegRootName(target.root)).c_str(),
                target.keyPath.c_str());
    // Only driver values have a table entry with a default, limits and names; for the other kinds
    // the row above has to say enough.
    if (const DriverSetting *setting = target.setting) {
        std::printf("  default \"%s\"", setting->defaultText);
        if (setting->limited)
            std::printf(", limited to %u..%u", setting->low, setting->high);
        if (!setting->names.empty()) {
            std::printf(", names:");
            for (const char *name : setting->names)
                std::printf(" %s", name);
        }
        std::printf("\n");
    }
    return 0;
}

// The device a COM name is pointed at should be a terminal; say so when it looks wrong, but
// store it anyway: an adapter may be plugged in later.
void WarnAboutDevice(const std::string &path)
{
    // An empty text makes DescribeComDevice fall back to the default device, so there is no path
    // to check.
    if (path.empty())
        return;
    // The first test that applies gives the only note. stat follows symbolic links, so a by-id
    // link is judged by the device it points to. None of the notes affects the exit status, since
    // the value is already stored.
    struct stat st {};
    if (path[0] != '/')
        std::printf("  note: %s is not an absolute path\n", path.c_str());
    else if (stat(path.c_str(), &st) != 0)
        std::printf("  note: %s does not exist now\n", path.c_str());
    else if (!S_ISCHR(st.st_mode))
        std::printf("  note: %s is not a character device\n", path.c_str());
}

// Checks the text, writes it, then reports what the driver will make of it. A refused text returns
// 2 before the store is opened; a failed write returns 1.
int Set(const Target &target, const std::string &given)
{
    // A bare device name stands for the node in /dev; a by-id link is stored as the link.
    const std::string text = target.comName.empty() ? given : DevicePathForName(given);
    // PlatformValueProblem knows only the two Platform values, so driver values and COM names must
    // not reach it.
    if (target.platformValue != PlatformValue::None) {
        const std::string problem = PlatformValueProblem(target.platformValue, text);
        if (!problem.empty()) {
            std::fprintf(stderr, "rctl settings: %s\n", problem.c_str());
            return 2;
        }
    }
    // Text of 31 characters is the longest that leaves room for the closing zero in the driver's
    // 32 bytes; 32 is refused. COM names are exempt, because a device path may well be longer.
    if (target.comName.empty() && text.size() >= pembrix::kValueBufferSize) {
        std::fprintf(stderr,
                     "rctl settings: the text of %s has %zu characters, but the driver reads at "
                     "most 31 and would use the default; shorten it (blanks may go)\n",
                     target.name.c_str(), text.size());
        return 2;
    }
    // Creating rather than opening the key allows a first value to be stored where the key does
    // not exist yet.
    RegKey key;
    RegStatus status = platform::CreateRegKey(RegKey::Root(target.root), target.keyPath, &key);
    if (status == RegStatus::Ok)
        status = platform::SetRegString(key, target.name, text);
    if (status != RegStatus::Ok)
        return StoreFailure(target.root, status, "write");

    // The report is worked out from the text just written, without reading the store again. The
    // data has no closing zero byte, which the describing functions do not need.
    StoredSetting stored;
    stored.state = StoredSetting::State::Text;
    stored.type = platform::kRegString;
    stored.data = text;
    std::printf("%s = %s: the driver will use %s\n", target.name.c_str(),
                DescribeStored(stored).c_str(), Describe(target, stored).c_str());
    if (!target.comName.empty())
        WarnAboutDevice(text);
    return 0;
}

// Removing a value that is not there is a success: NotFound, from the key or from the value, only
// changes the wording and the status stays 0.
int Unset(const Target &target)
{
    RegKey key;
    RegStatus status = platform::OpenRegKey(RegKey::Root(target.root), target.keyPath, &key);
    if (status == RegStatus::Ok)
        status = platform::DeleteRegValue(key, target.name);
    if (status != RegStatus::Ok && status != RegStatus::NotFound)
        return StoreFailure(target.root, status, "write");
    // A fresh StoredSetting has the state Missing, so Describe words what the driver does without
    // the value.
    std::printf("%s %s: the driver will use %s\n", target.name.c_str(),
                status == RegStatus::NotFound ? "was not set" : "removed",
                Describe(target, StoredSetting{}).c_str());
    return 0;
}

} // namespace

// Checks go from the general to the particular: options, action, word count, name. Each wrong word
// ends with 2 before the store is touched, and `args` is indexed only after its size has been
// tested.
int RunSettings(int argc, char **argv)
{
    const CommandLine commandLine = ParseCommandLine(kSyntax, argc, argv);
    if (commandLine.result != ParseResult::Run)
        return HelpOrUsageError(kSyntax, commandLine, PrintUsage);
    const std::vector<std::string> &args = commandLine.operands;
    if (args.empty()) {
        std::fprintf(stderr,
                     "rctl settings: list, get, set or unset? see 'rctl settings --help'\n");
        return 2;
    }
    const std::string &action = args[0];
    if (action == "list") {
        if (args.size() != 1) {
            std::fprintf(stderr, "rctl settings list: takes no names; use 'get NAME' for one\n");
            return 2;
        }
        return List();
    }
    const bool isSet = action == "set";
    if (action != "get" && !isSet && action != "unset") {
        std::fprintf(stderr, "rctl settings: unknown action '%s'; use list, get, set or unset\n",
                     action.c_str());
        return 2;
    }
    // get and unset take exactly one name. set needs a name and at least one more word, with no
    // upper count because further words are joined to the text.
    if (args.size() < 2 || (isSet && args.size() < 3) || (!isSet && args.size() > 2)) {
        // The temporary string built from `action` lives until fprintf returns, so its c_str()
        // stays valid for the call.
        std::fprintf(stderr, "rctl settings: usage: rctl settings %s\n",
                     isSet ? "set NAME TEXT (quote a TEXT with blanks)"
                           : (action + " NAME").c_str());
        return 2;
    }
    Target target;
    if (!FindTarget(args[1], &target)) {
        std::fprintf(stderr,
                     "rctl settings: unknown name '%s'; 'rctl settings list' shows the driver's "
                     "values and COM1 to COM9\n",
                     args[1].c_str());
        return 2;
    }
    if (action == "get")
        return Get(target);
    if (action == "unset")
        return Unset(target);
    // Words after the name are one text, as a person typing it unquoted meant.
    std::string text = args[2];
    // The words are joined with single blanks: the operands "COM3," and "COM1" become "COM3,
    // COM1". Wider gaps survive only inside quotes.
    for (size_t i = 3; i < args.size(); ++i)
        text += " " + args[i];
    return Set(target, text);
}

} // namespace rctl
