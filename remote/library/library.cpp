// SPDX-License-Identifier: MIT
// Process attach and detach of libravonel. A static object of the library attaches the process
// when the library is loaded (at program start, or in dlopen) on the loading thread, which owns
// the driver window from then on; its destruction (exit, dlclose, on any thread) detaches it.
#include "remote/library/library_process.h"

#include "pembrix/pembrix.h"
#include "platform/core/log.h"
#include "platform/messaging/window_messages.h"
#include "remote/keymaps/keymap_places.h"
#include "remote/keymaps/module_directory.h"
#include "remote/library/library_host.h"

#include <unistd.h>

namespace ravonel {

namespace {

// Trivially destructible: usable by any thread whatever the order in which the process ends.
std::mutex processLock;
RemoteDriver *attachedDriver = nullptr;

// How long _DrvRCTLSetMode waits for the other processes' answers, in all.
constexpr int kSetModeAnswerMs = 1000;

// What the calling thread's last _DrvRCTLSetMode passed over.
struct SetModeRound {
    bool made = false;      // a round was made on this thread
    bool slotsRead = false; // the slots could be read (their lock did not stay held)
    uint32_t count = 0;
    int32_t processes[RCTL_MAX_PROCESSES] = {};
};
thread_local SetModeRound lastSetModeRound;

class LibraryProcess {
public:
    LibraryProcess();
    ~LibraryProcess();
    LibraryProcess(const LibraryProcess &) = delete;
    LibraryProcess &operator=(const LibraryProcess &) = delete;

    void SetModeEverywhere(int16_t mode);

private:
    static int32_t DriverWindowProc(uint32_t window, uint32_t message, uint32_t wParam,
                                    int32_t lParam, void *user);
    void CloseWindow();

    const pid_t attachedProcess_ = getpid();
    LibraryHost host_;
    RemoteDriver driver_; // holds the device and notification lists, made before the attach
};

LibraryProcess::LibraryProcess()
    : host_(&DriverWindowProc, this),
      driver_(host_, ModuleDirectory(), HeapAllocator(), KeymapOverrideDirectories())
{
    std::lock_guard lock(processLock);
    driver_.OpenRemoteControl();
    host_.CountAttach(); // whatever the outcome
    attachedDriver = &driver_;
}

LibraryProcess::~LibraryProcess()
{
    // A child made by fork without exec never attached: the window and slot are its parent's.
    if (getpid() != attachedProcess_)
        return;
    uint32_t window = 0;
    {
        std::lock_guard lock(processLock);
        window = driver_.driverWindow();
    }
    // On the window's thread, while it lives, the window's own WM_CLOSE handling closes it.
    // Elsewhere a send could wait for ever (that thread may never dispatch again), and at exit
    // the thread's queue may already have gone with its thread: the close is made directly.
    if (window != 0 && host_.OnWindowThread() && platform::IsLiveWindow(window))
        platform::SendWindowMessage(window, platform::WM_CLOSE, 0, 0);
    else
        CloseWindow();
    std::lock_guard lock(processLock);
    attachedDriver = nullptr;
}

void LibraryProcess::CloseWindow()
{
    uint32_t window = 0;
    {
        std::lock_guard lock(processLock);
        driver_.CloseDriverWindow();
        window = host_.TakeWindowToDestroy();
    }
    // From another thread the window goes outside the lock: its procedure may be waiting for
    // the lock, and the window is gone only once that call has returned. After this no call
    // of the procedure can come, so the library may be unloaded.
    if (window != 0)
        platform::DestroyMessageWindowFromAnyThread(window);
}

int32_t LibraryProcess::DriverWindowProc(uint32_t window, uint32_t message, uint32_t wParam,
                                         int32_t lParam, void *user)
{
    auto *process = static_cast<LibraryProcess *>(user);
    switch (message) {
    case platform::WM_CREATE:
        return 0; // during the attach, which holds the lock and makes the creation step itself
    case platform::WM_CLOSE:
        process->CloseWindow();
        return 0;
    default:
        break;
    }
    {
        std::lock_guard lock(processLock);
        int32_t result = 0;
        if (attachedDriver != nullptr &&
            attachedDriver->HandleWindowMessage(message, wParam, lParam, &result))
            return result;
    }
    return platform::DefaultWindowProcedure(window, message, wParam, lParam);
}

void LibraryProcess::SetModeEverywhere(int16_t mode)
{
    SetModeRound &round = lastSetModeRound;
    round = SetModeRound{};
    uint32_t own = 0;
    {
        std::lock_guard lock(processLock);
        if (attachedDriver == nullptr)
            return;
        own = driver_.driverWindow();
    }
    round.made = true;
    const auto lParam = static_cast<int32_t>(static_cast<uint16_t>(mode));
    // Every slot: a slot above the attach count holds no window, so the count (which wraps
    // after 65,535 attaches) is no bound worth keeping.
    const LibraryHost::Slots slots = host_.ReadSlots();
    round.slotsRead = slots.read;
    platform::WindowSend sends[RCTL_MAX_PROCESSES];
    size_t count = 0;
    for (int slot = 0; slot < RCTL_MAX_PROCESSES; ++slot) {
        const uint32_t window = slots.windows[slot];
        if (window == 0)
            continue;
        if (window == own) {
            // This process's own slot, handled here whichever thread calls: no wait on a
            // window thread that may be the one waiting here.
            std::lock_guard lock(processLock);
            int32_t result = 0;
            if (attachedDriver != nullptr)
                attachedDriver->HandleWindowMessage(WM_RCTL_SETMODE, slots.devices[slot], lParam,
                                                    &result);
        } else if (platform::IsLiveWindow(window)) {
            sends[count++] = {window, WM_RCTL_SETMODE, slots.devices[slot], lParam};
        }
    }
    // Not under any lock: the other processes may be sending to this one meanwhile. All at once,
    // so a process that does not answer (stopped, or its window thread busy) holds the others
    // up no longer than the limit, however many there are.
    platform::SendWindowMessages(std::span<platform::WindowSend>(sends, count), kSetModeAnswerMs);
    for (size_t i = 0; i < count; ++i) {
        if (sends[i].outcome != platform::SendOutcome::Unanswered &&
            sends[i].outcome != platform::SendOutcome::NotQueued)
            continue;
        const int32_t process = platform::WindowOwnerProcess(sends[i].window);
        round.processes[round.count++] = process;
        platform::Log(platform::LogCategory::Remote, platform::LogLevel::Warning,
                      "mode %d: process %d did not answer within %d ms and was passed over%s", mode,
                      process, kSetModeAnswerMs,
                      sends[i].outcome == platform::SendOutcome::Unanswered
                          ? "; it takes the mode when its window thread runs again"
                          : " (its queue is full)");
    }
}

LibraryProcess theProcess;

} // namespace

std::mutex &ProcessLock()
{
    return processLock;
}

RemoteDriver *AttachedDriver()
{
    return attachedDriver;
}

void SetModeInEveryProcess(int16_t mode)
{
    theProcess.SetModeEverywhere(mode);
}

int32_t SetModeUnanswered(int32_t *processes, uint32_t capacity, uint32_t *count)
{
    const SetModeRound &round = lastSetModeRound;
    if (count == nullptr || (processes == nullptr && capacity > 0))
        return RCTL_ERR_INVALID;
    if (!round.made || !round.slotsRead)
        return RCTL_ERR_NOTAVAILABLE;
    for (uint32_t i = 0; i < round.count && i < capacity; ++i)
        processes[i] = round.processes[i];
    *count = round.count;
    return RCTL_OK;
}

} // namespace ravonel
