// SPDX-License-Identifier: MIT
#include "remote/library/rctl_shared.h"

#include "platform/messaging/window_messages.h"
#include "platform/shared/shared_section.h"

namespace ravonel {

namespace {

bool Validate(const void *payload, size_t size)
{
    // The size is compared first, so a payload of another size is never read as an RctlShared.
    return size == sizeof(RctlShared) && IsSound(*static_cast<const RctlShared *>(payload));
}

platform::SharedData<RctlShared> &Section()
{
    // First built inside the constructor of the library's static process object, and therefore
    // destroyed after it; the detach can still use the section.
    static platform::SharedData<RctlShared> shared =
        platform::SharedData<RctlShared>::Attach(kRctlSectionName, &Validate);
    return shared;
}

} // namespace

RctlShared *ProcessRctlShared()
{
    return Section().get();
}

platform::SectionCheck CheckRctlShared()
{
    return Section().Check();
}

bool IsSound(const RctlShared &shared)
{
    return shared.lock.IsWellFormed();
}

int32_t FindFreeSlot(const RctlShared &shared)
{
    for (int32_t slot = 0; slot < RCTL_MAX_PROCESSES; ++slot) {
        const uint32_t window = shared.slotWindows[slot];
        // With live windows in slots 0 and 1 and a dead one in slot 2, this returns 2.
        if (window == 0 || !platform::IsLiveWindow(window))
            return slot;
    }
    return RCTL_ERR_NOSLOT;
}

} // namespace ravonel
