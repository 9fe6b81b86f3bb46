#include "platform/pointer/recording_pointer_sink.h"

namespace platform {

RecordingPointerSink::RecordingPointerSink(size_t capacity)
    : capacity_(capacity), events_(new RecordedMouseEvent[capacity])
{
}

void RecordingPointerSink::MouseEvent(uint32_t flags, int32_t dx, int32_t dy)
{
    const size_t n = kept_.load(std::memory_order_relaxed); // only this thread writes it
    if (n == capacity_) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    events_[n] = {flags, dx, dy};
    kept_.store(n + 1, std::memory_order_release);
}

std::vector<RecordedMouseEvent> RecordingPointerSink::Events() const
{
    const size_t n = kept_.load(std::memory_order_acquire);
    return std::vector<RecordedMouseEvent>(events_.get(), events_.get() + n);
}

void RecordingPointerSink::Clear()
{
    kept_.store(0, std::memory_order_release);
    dropped_.store(0, std::memory_order_relaxed);
}

} // namespace platform
