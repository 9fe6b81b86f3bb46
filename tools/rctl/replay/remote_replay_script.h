// SPDX-License-Identifier: MIT
// The script of `rctl replay --remote`: what the receiver driver reports, the driver window's
// messages, the passing of time and the application's calls, one directive per line.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace rctl {

/// One directive of a remote replay script.
struct RemoteDirective {
    enum class Kind {
        Device,     // device I key KEY | nocap | nokey
        MaxDevices, // maxdevices N
        Attach,     // attach [opendriver R | version0 | noslot]
        Scancode,   // scancode IIII WWWW
        Arrive,     // arrive I
        Leave,      // leave I
        Wait,       // wait MS
        Open,       // open
        Enum,       // enum start | next | DEV
        GetInfo,    // getinfo S
        DevInfo,    // devinfo DEV S [V]
        SetInfo,    // setinfo
        Speed,      // speed DEV S V
        Register,   // register NAME DEV KIND FILTER USER
        Global,     // global NAME KIND USER
        Unregister, // unregister NAME | null
        UseCount,   // usecount DEV MODE
        GetMode,    // getmode DEV
        SetMode,    // setmode MODE
    };
    /// What `device` makes index I report.
    enum class Report {
        Key,
        NoCap,
        NoKey
    };
    /// How `attach` goes.
    enum class AttachAs {
        Normal,
        OpenDriverFails,
        VersionZero,
        NoSlot
    };
    /// Where `enum` starts from.
    enum class EnumFrom {
        Start,
        Next,
        Device
    };

    Kind kind = Kind::Open;
    int line = 0;                ///< its line number, from 1
    uint32_t index = 0;          ///< device, arrive, leave, scancode: the device index
    Report report = Report::Key; ///< device
    std::string key;             ///< device ... key: the hardware key
    AttachAs attachAs = AttachAs::Normal;
    int32_t openResult = 0; ///< attach opendriver: the open's (negative) result
    uint32_t count = 0;     ///< maxdevices: N; wait: MS
    uint16_t word = 0;      ///< scancode: the key code word
    EnumFrom enumFrom = EnumFrom::Start;
    uint64_t device = 0;   ///< DEV: label number (d3 is 3), 0 for null; at most UINT64_MAX
    uint32_t selector = 0; ///< getinfo, devinfo, speed: S; register, global: KIND
    uint32_t filter = 0;   ///< register: FILTER
    int64_t value = 0;     ///< devinfo, speed: V; register, global: USER; MODE
    std::string name;      ///< register, global, unregister: NAME ("" for null)
};

/// Longest `wait`, in ms.
inline constexpr uint32_t kMaxWaitMs = 100'000'000;

/// Reads one line (without its line end). True with `*isDirective` false for a blank or
/// comment line; false with the reason in `error` for a malformed one. Knows nothing of the
/// lines around it.
bool ParseRemoteReplayLine(std::string_view line, RemoteDirective *directive, bool *isDirective,
                           std::string *error);

/// Reads a whole script, also checking the order of its lines: one `attach`, before every
/// directive but `device` and `maxdevices`; `unregister` only of a name registered on an earlier
/// line. False on the first malformed line, with its number in `errorLine` and the reason in
/// `error` (control characters of the script shown escaped).
bool ReadRemoteReplayScript(std::istream &in, std::vector<RemoteDirective> *script, int *errorLine,
                            std::string *error);

} // namespace rctl
