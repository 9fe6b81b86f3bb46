// SPDX-License-Identifier: MIT
#include "receiver/driver/shared_data.h"

#include "platform/shared/shared_section.h"

namespace pembrix {

PembrixShared *ProcessShared()
{
    static platform::SharedData<PembrixShared> shared =
        platform::SharedData<PembrixShared>::Attach(kSharedSectionName);
    return shared.get();
}

} // namespace pembrix
