// SPDX-License-Identifier: MIT
// The message queue of one thread: its ring and wake-up socket, its windows and their
// procedures, its timers, and the loop that retrieves and dispatches.
#pragma once

#include "platform/messaging/message_ring.h"
#include "platform/messaging/queue_inbox.h"
#include "platform/messaging/ring_file.h"
#include "platform/messaging/timer_list.h"
#include "platform/messaging/window_messages.h"
#include "platform/messaging/window_procedure.h"
#include "platform/messaging/queue_windows.h"

#include <deque>
#include <memory>
#include <span>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform {

class MessagingProcess;

/// One thread's queue; only that thread uses it.
class ThreadQueue {
public:
    /// The calling thread's queue, made on first need when `create` is set; null when there is
    /// none (or it cannot be made).
    static ThreadQueue *Current(bool create);
    ~ThreadQueue();
    ThreadQueue(const ThreadQueue &) = delete;
    ThreadQueue &operator=(const ThreadQueue &) = delete;

    /// The queue's id in the shared table.
    uint32_t Id() const { return id_; }
    /// A descriptor that polls readable while messages or timers wait for this thread.
    int EventFd() const { return fds_.epoll; }

    /// Creates a window of this thread and delivers WM_CREATE to it; 0 on failure.
    uint32_t CreateWindow(std::string_view className, std::string_view title,
                          WindowProcedure procedure, void *user);
    /// Destroys a window of this thread; false when it is not one.
    bool DestroyWindow(uint32_t window);
    /// Runs the procedure of a window of this thread directly; 0 when it is not one.
    int32_t CallWindow(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam);
    /// True when `window` is a live window of this thread.
    bool OwnsWindow(uint32_t window) const { return windows_.Contains(window); }

    /// Sends to a window of another queue and waits for its result, answering messages sent to
    /// this thread's windows meanwhile. Returns 0 when the message cannot be queued or the
    /// receiving thread ends before answering.
    int32_t SendAndWait(uint32_t queue, uint32_t window, uint32_t message, uint32_t wParam,
                        int32_t lParam);
    /// Sends each of `sends` whose queue in `queues` is not 0 (the others are left as they
    /// are) and waits at most `timeoutMs` in all (negative: no limit) for the answers, answering
    /// messages sent to this thread's windows meanwhile; sets each one's outcome and result.
    void SendAndWaitAll(std::span<WindowSend> sends, std::span<const uint32_t> queues,
                        int timeoutMs);

    /// Starts or restarts timer `id` of a window of this thread; false for other windows.
    bool SetTimer(uint32_t window, uint32_t id, uint32_t periodMs);
    /// Stops a timer; false when it was not running.
    bool KillTimer(uint32_t window, uint32_t id);

    /// Waits up to `timeoutMs` (negative: no limit) for messages or timers and dispatches what
    /// is pending. Returns the number dispatched.
    int Dispatch(int timeoutMs);
    /// Dispatches until Quit() is called from a procedure; returns the code given to it.
    int Run();
    /// Asks Run() to return `code` once the current message is handled.
    void Quit(int code);

private:
    // The queue's descriptors, made together and closed together.
    struct Descriptors {
        int socket = -1;    // the wake-up socket, bound at the queue's socket path
        int ready = -1;     // eventfd: entries wait for this thread's own loop, or a poster
                            // woke it through this descriptor, which it was given
        int filesGone = -1; // eventfd: the watch saw a file of this queue removed or changed
        int timer = -1;     // timerfd armed at the earliest window timer
        int epoll = -1;     // all of the above, and the process's file watch
        bool Open(int watchFd);
        void Close();
    };
    // A file this queue made, as it was made: its path, and what is there.
    struct OwnFile {
        dev_t device = 0;
        ino_t inode = 0;
        int watch = -1;
        bool Record(const std::string &path);
        bool StillThere(const std::string &path) const;
    };

    ThreadQueue(MessagingProcess &process, uint32_t id, MessageRing ring,
                std::unique_ptr<RingFile> file, Descriptors descriptors);
    static std::unique_ptr<ThreadQueue> Make();

    struct PendingSend {
        uint32_t sequence;
        uint32_t queue;
        bool answered;
        int32_t result;
    };

    int Pump(int timeoutMs);
    int DispatchReady();
    void ServiceDescriptors(bool takeTimer);
    void Handle(const RingEntry &entry);
    void SetAside(const RingEntry &post);
    void Answer(const RingEntry &send);
    void TakeReply(const RingEntry &reply);
    bool MaySleep(int64_t *sleepNs);
    void WaitForWake(int timeoutMs, bool withTimer);
    void KeepSignalled();
    void RearmTimer();
    void RemakeMissingFiles(bool writtenTo = false);
    void RemakeSocket();
    void RemakeRing();

    MessagingProcess &process_;
    const uint32_t id_;
    const pid_t pid_;
    QueueInbox inbox_;
    Descriptors fds_;
    OwnFile socketFile_;
    OwnFile ringFile_;
    QueueWindows windows_;
    TimerList timers_;
    std::deque<RingEntry> setAside_; // posts that arrived while this thread waited in a send
    std::vector<PendingSend> pending_;
    int64_t inboxDue_ = -1; // when a claimed but unwritten slot may be given up (-1: none)
    uint32_t nextSequence_ = 0;
    bool quit_ = false;
    int quitCode_ = 0;
};

} // namespace platform
