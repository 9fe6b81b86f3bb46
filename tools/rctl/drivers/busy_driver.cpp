// SPDX-License-Identifier: MIT
#include "tools/rctl/drivers/busy_driver.h"

#include "platform/shared/shared_section.h"
#include "receiver/driver/shared_data.h"
#include "remote/library/rctl_shared.h"

namespace rctl {

namespace {

// Names the process that keeps a driver's shared data locked. StoppedLockHolders tries both
// drivers, and NoteStoppedHolder skips a section that does not exist or a holder that is not
// stopped. The wording comes from DescribeBusyLock, which also covers a holder that is running or
// unknown.
template <class Shared>
void NoteStoppedHolder(const char *name, const char *driver, std::string *note)
{
    auto shared = platform::SharedData<Shared>::AttachExisting(name);
    if (!shared)
        return;
    const platform::LockHolder holder = shared->lock.Holder();
    if (!holder.stopped)
        return;
    if (!note->empty())
        *note += "; ";
    *note += DescribeBusyLock(driver, holder);
}

} // namespace

std::string DescribeBusyLock(const char *driver, const platform::LockHolder &holder)
{
    const std::string busy = std::string("the ") + driver + " is busy: ";
    // Process 0 means that no holder is known, so there is only the advice to try again.
    if (holder.process == 0)
        return busy + "its shared data stayed locked for a second; try again";
    const std::string pid = std::to_string(holder.process);
    if (holder.stopped)
        return busy + "process " + pid + " holds its lock and is stopped (it lets go once it " +
               "is continued: 'kill -CONT " + pid + "', or 'fg' in its shell)";
    return busy + "process " + pid + " has held its lock for more than a second";
}

// Empty when neither lock has a stopped holder; two notes are joined by "; ", the receiver
// driver's first.
std::string StoppedLockHolders()
{
    std::string note;
    NoteStoppedHolder<pembrix::PembrixShared>(pembrix::kSharedSectionName, "receiver driver",
                                              &note);
    NoteStoppedHolder<ravonel::RctlShared>(ravonel::kRctlSectionName, "remote control driver",
                                           &note);
    return note;
}

} // namespace rctl
