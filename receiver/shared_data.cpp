#include "receiver/shared_data.h"

#include "platform/shared/shared_section.h"

namespace pembrix {

namespace {
// Name of the section in the runtime directory.
constexpr const char *kSectionName = "pembrix";
} // namespace

PembrixShared *ProcessShared()
{
    static platform::SharedData<PembrixShared> shared =
        platform::SharedData<PembrixShared>::Attach(kSectionName);
    return shared.get();
}

} // namespace pembrix
