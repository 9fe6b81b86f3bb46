// SPDX-License-Identifier: MIT
// The data of the receiver driver that every process using it shares.
#pragma once

#include "platform/shared/robust_mutex.h"
#include "platform/shared/shared_section.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pembrix {

/// Number of client window slots.
inline constexpr int kClientSlots = 30;

/// Shared by all processes that load the driver, with the lifetime of a shared section: zero at
/// the first attach, kept while any process is attached. Each field is one word read and written
/// whole; they are atomics because other processes write them while the tick reads them.
struct PembrixShared {
    std::atomic<int32_t> OpenCount;                  ///< opens not yet matched by a close
    std::atomic<uint32_t> ClientTable[kClientSlots]; ///< client windows; 0 is an empty slot
    std::atomic<uint32_t> StandbyWindow;             ///< found when the receiver started

    // Beyond the classic three: what lets opens and closes from several processes take turns,
    // and the receiver pass from process to process as they come and go.
    platform::RobustMutex lock; ///< opens, closes, starts, stops and takeovers take turns
    /// Held by the keeper thread of the process running the receiver, for as long as it runs
    /// there; the keepers of the other client processes sleep on it, so that its holder's end,
    /// however it comes, hands the receiver to one of them.
    platform::RobustMutex runLock;
    std::atomic<uint32_t> ReceiverEpoch;   ///< raised (its waiters woken) when clients went away
    std::atomic<int32_t> ReceiverOwner;    ///< process running the receiver; 0 when none
    std::atomic<uint32_t> ReceiverWaiting; ///< 1 while it waits for its device to come back
    /// What the receiver left held, for the one that follows it to let go of: the key code word
    /// it last posted (pressed while a key is down) and the pointer buttons it holds down.
    std::atomic<uint32_t> SentKeyWord;
    std::atomic<uint32_t> PointerButtons;

    // What the start that made the current owner found, for tools that show the driver's state.
    // Written and read only under `lock`, through WriteTextField and ReadTextField; kept (stale)
    // after the receiver stops.
    char ReceiverPortName[8];     ///< the port name it opened, e.g. "COM1"
    char ReceiverDevicePath[128]; ///< the device that name stood for (cut short if longer)
    char PointerBackendName[16];  ///< the pointer backend in use, e.g. "recorder"
    char PointerReason[256];      ///< why that backend was chosen (cut short if longer)

    /// Key code words lost per client slot because the window's queue was full (its thread does
    /// not dispatch): the window in the high 32 bits, the count in the low; a drop for another
    /// window starts the count afresh (see client_drops.h).
    std::atomic<uint64_t> ClientDrops[kClientSlots];
};

/// Name of the shared section in the runtime directory.
/// Writes `text` into a text field of the shared data, cut short to fit, always terminated. A
/// byte at a time through atomics: a damaged section is rebuilt (by atomic stores) while
/// threads of this process may be using it, and a plain copy would race with that.
template <size_t N>
void WriteTextField(char (&field)[N], std::string_view text)
{
    const size_t length = std::min(text.size(), N - 1);
    for (size_t n = 0; n < N; ++n)
        std::atomic_ref<char>(field[n]).store(n < length ? text[n] : '\0',
                                              std::memory_order_relaxed);
}

/// A text field of the shared data up to its terminating zero (or its end, should a damaged
/// one lack it), read as WriteTextField writes it.
template <size_t N>
std::string ReadTextField(char (&field)[N])
{
    std::string text;
    for (size_t n = 0; n < N; ++n) {
        const char c = std::atomic_ref<char>(field[n]).load(std::memory_order_relaxed);
        if (c == '\0')
            break;
        text += c;
    }
    return text;
}

inline constexpr const char *kSharedSectionName = "pembrix";

/// This process's view of the shared data, attached on first use; null when the runtime
/// directory cannot be used.
PembrixShared *ProcessShared();

/// True when what another process may have written over leaves `shared` usable: its locks
/// well formed, its counts and its owner within their bounds (the window handles are checked
/// where they are used). A few loads; any thread.
bool IsSound(const PembrixShared &shared);

/// For `shared`, when it is this process's section: see platform::SharedSection::Check (a
/// damaged section is rebuilt). Intact for data of another kind (a test's own record).
platform::SectionCheck CheckShared(PembrixShared &shared);
/// True when `shared` is this process's section and its attach found it damaged and rebuilt it.
bool ProcessSharedWasRebuilt(const PembrixShared &shared);
/// For `shared`, when it is this process's section: see platform::SharedSection::LooksIntact.
/// True for data of another kind.
bool SharedLooksIntact(const PembrixShared &shared);

} // namespace pembrix
