// SPDX-License-Identifier: MIT
#include "platform/messaging/window_messages.h"

#include "platform/messaging/message_ring.h"
#include "platform/messaging/messaging_process.h"
#include "platform/messaging/thread_queue.h"
#include "platform/messaging/queue_windows.h"

#include <unistd.h>

namespace platform {

// Gives the message service its plain function interface on top of two objects: the calling
// thread's ThreadQueue, and the MessagingProcess that holds the shared window table. Calls about
// the caller's own windows, timers and loop go to the ThreadQueue. Posts and sends first turn the
// window handle into a queue id through the table, where 0 means that no live thread owns the
// window. A post then goes to Deliver; a send calls the procedure directly on the same thread, or
// waits on the caller's own queue. When an object cannot be had, a call gives its failure value or
// does nothing.
uint32_t CreateMessageWindow(std::string_view className, std::string_view title,
                             WindowProcedure procedure, void *user)
{
    ThreadQueue *queue = ThreadQueue::Current(true);
    return queue != nullptr ? queue->CreateWindow(className, title, procedure, user) : 0;
}

bool DestroyMessageWindow(uint32_t window)
{
    // A thread without a queue owns no window, so none is made just to report failure.
    ThreadQueue *queue = ThreadQueue::Current(false);
    return queue != nullptr && queue->DestroyWindow(window);
}

bool DestroyMessageWindowFromAnyThread(uint32_t window)
{
    ThreadQueue *own = ThreadQueue::Current(false);
    // The owning thread takes the ordinary path; what follows is for windows of the process's
    // other threads.
    if (own != nullptr && own->OwnsWindow(window))
        return own->DestroyWindow(window);
    MessagingProcess *process = MessagingProcess::Get();
    // A window this process left behind at fork is the parent's.
    if (process == nullptr || process->Table().WindowOwnerPid(window) != getpid())
        return false;
    // Read before the removal, because RemoveWindow frees a slot only for the queue that owns it.
    // If the owning thread has ended this is 0, and RemoveWindow then changes nothing.
    const uint32_t queue = process->Table().WindowQueue(window);
    if (!QueueWindows::RemoveFromOtherThread(window))
        return false;
    // Its timers go when they are next due: only the owning thread touches them.
    process->Table().RemoveWindow(window, queue);
    return true;
}

int32_t DefaultWindowProcedure(uint32_t window, uint32_t message, uint32_t, int32_t)
{
    if (message == WM_CLOSE)
        DestroyMessageWindow(window);
    // For WM_CREATE this accepts the window, since only -1 refuses it.
    return 0;
}

bool PostWindowMessage(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam)
{
    // Full and Failed both become false here.
    return PostWindowMessageResult(window, message, wParam, lParam) == PostResult::Queued;
}

PostResult PostWindowMessageResult(uint32_t window, uint32_t message, uint32_t wParam,
                                   int32_t lParam)
{
    // Without a shared table that others hold, no window is live: nothing is made for a post.
    MessagingProcess *process = MessagingProcess::Existing();
    if (process == nullptr)
        return PostResult::Failed;
    // Gives 0 for a stale handle and for a window whose owner has died.
    uint32_t queue = process->Table().WindowQueue(window);
    if (queue == 0)
        return PostResult::Failed;
    // Queued counts, also when the owner could not be woken just now (its socket was removed):
    // it takes the message once it has made the socket again.
    switch (process->Deliver(queue, MakeEntry(EntryKind::Post, window, message, wParam, lParam),
                             MessageRing::kReplyReserve)) {
    case DeliverResult::Delivered:
    case DeliverResult::Unwoken:
        return PostResult::Queued;
    case DeliverResult::Full:
        return PostResult::Full;
    case DeliverResult::Failed:
        break;
    }
    return PostResult::Failed;
}

int32_t SendWindowMessage(uint32_t window, uint32_t message, uint32_t wParam, int32_t lParam)
{
    MessagingProcess *process = MessagingProcess::Existing();
    if (process == nullptr)
        return 0;
    // Looked up before the caller's queue is asked for, so a send to a dead window returns without
    // needing one.
    uint32_t target = process->Table().WindowQueue(window);
    if (target == 0)
        return 0;
    ThreadQueue *queue = ThreadQueue::Current(true);
    if (queue == nullptr)
        return 0;
    // A thread waiting on its own queue for its own answer would gain nothing, so its procedure is
    // called in place.
    if (queue->Id() == target)
        return queue->CallWindow(window, message, wParam, lParam);
    return queue->SendAndWait(target, window, message, wParam, lParam);
}

void SendWindowMessages(std::span<WindowSend> sends, int timeoutMs)
{
    // Set first, so that each early return below leaves every entry with a defined outcome.
    for (WindowSend &send : sends)
        send.outcome = SendOutcome::Gone;
    MessagingProcess *process = MessagingProcess::Existing();
    ThreadQueue *queue = process != nullptr ? ThreadQueue::Current(true) : nullptr;
    if (queue == nullptr)
        return;
    // At most 16 messages go in one call: with 17, nothing is sent and all stay Gone.
    uint32_t targets[16] = {};
    if (sends.size() > std::size(targets))
        return;
    for (size_t i = 0; i < sends.size(); ++i) {
        WindowSend &send = sends[i];
        // Looked up afresh for each entry, so a window destroyed by a procedure called earlier in
        // this loop is seen as gone.
        const uint32_t target = process->Table().WindowQueue(send.window);
        if (target == queue->Id()) {
            // Runs before anything is sent to other threads, and its time does not count against
            // timeoutMs.
            send.result = queue->CallWindow(send.window, send.message, send.wParam, send.lParam);
            send.outcome = SendOutcome::Answered;
        } else {
            // Indexes match those of sends. For an own window, a dead window and one on queue 7,
            // targets is {0, 0, 7}: the first is already Answered, the second stays Gone.
            targets[i] = target;
        }
    }
    queue->SendAndWaitAll(sends, std::span<const uint32_t>(targets, sends.size()), timeoutMs);
}

uint32_t FindMessageWindow(const char *className, const char *title)
{
    MessagingProcess *process = MessagingProcess::Existing();
    return process != nullptr ? process->Table().FindWindow(className, title) : 0;
}

bool IsLiveWindow(uint32_t window)
{
    MessagingProcess *process = MessagingProcess::Existing();
    // Not a pure read: when the owner has died, WindowQueue also tries to clear its queue and
    // windows from the table.
    return process != nullptr && process->Table().WindowQueue(window) != 0;
}

int32_t WindowOwnerProcess(uint32_t window)
{
    MessagingProcess *process = MessagingProcess::Existing();
    return process != nullptr ? process->Table().WindowOwnerPid(window) : 0;
}

bool SetWindowTimer(uint32_t window, uint32_t id, uint32_t periodMs)
{
    // As with destroying, a thread that has no queue has no window to set a timer on.
    ThreadQueue *queue = ThreadQueue::Current(false);
    return queue != nullptr && queue->SetTimer(window, id, periodMs);
}

bool KillWindowTimer(uint32_t window, uint32_t id)
{
    ThreadQueue *queue = ThreadQueue::Current(false);
    return queue != nullptr && queue->KillTimer(window, id);
}

int ThreadMessageFd()
{
    ThreadQueue *queue = ThreadQueue::Current(true);
    return queue != nullptr ? queue->EventFd() : -1;
}

int DispatchMessages(int timeoutMs)
{
    ThreadQueue *queue = ThreadQueue::Current(true);
    return queue != nullptr ? queue->Dispatch(timeoutMs) : -1;
}

int RunMessageLoop()
{
    ThreadQueue *queue = ThreadQueue::Current(true);
    // A loop ended by QuitMessageLoop(-1) looks the same to the caller as an unavailable service.
    return queue != nullptr ? queue->Run() : -1;
}

void QuitMessageLoop(int code)
{
    ThreadQueue *queue = ThreadQueue::Current(true);
    if (queue != nullptr)
        queue->Quit(code);
}

} // namespace platform
