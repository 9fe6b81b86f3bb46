// SPDX-License-Identifier: MIT
#include "receiver/driver/shared_data.h"

#include <atomic>

namespace pembrix {

namespace {

bool Validate(const void *payload, size_t size)
{
    return size == sizeof(PembrixShared) && IsSound(*static_cast<const PembrixShared *>(payload));
}

platform::SharedData<PembrixShared> &Section()
{
    static platform::SharedData<PembrixShared> shared =
        platform::SharedData<PembrixShared>::Attach(kSharedSectionName, &Validate);
    return shared;
}

// The section once attached, for the checks, which must not attach it themselves.
std::atomic<PembrixShared *> attached{nullptr};

} // namespace

PembrixShared *ProcessShared()
{
    static PembrixShared *shared = [] {
        platform::SharedData<PembrixShared> &section = Section();
        if (section && section.WasRebuilt()) {
            // A damaged section rebuilt at this attach: keepers of other processes may sleep
            // on words that their holders will never touch again.
            section->runLock.WakeWaiters();
            platform::WakeWordWaiters(&section->ReceiverEpoch);
        }
        attached.store(section.get(), std::memory_order_release);
        return section.get();
    }();
    return shared;
}

bool IsSound(const PembrixShared &shared)
{
    const int32_t count = shared.OpenCount.load(std::memory_order_relaxed);
    const int32_t owner = shared.ReceiverOwner.load(std::memory_order_relaxed);
    return shared.lock.IsWellFormed() && shared.runLock.IsWellFormed() && count >= 0 &&
           count <= kClientSlots && owner >= 0 &&
           shared.ReceiverWaiting.load(std::memory_order_relaxed) <= 1;
}

platform::SectionCheck CheckShared(PembrixShared &shared)
{
    if (&shared != attached.load(std::memory_order_acquire))
        return platform::SectionCheck::Intact;
    return Section().Check();
}

bool ProcessSharedWasRebuilt(const PembrixShared &shared)
{
    return &shared == attached.load(std::memory_order_acquire) && Section().WasRebuilt();
}

bool SharedLooksIntact(const PembrixShared &shared)
{
    return &shared != attached.load(std::memory_order_acquire) || Section().LooksIntact();
}

} // namespace pembrix
