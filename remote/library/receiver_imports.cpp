// SPDX-License-Identifier: MIT
#include "remote/library/receiver_imports.h"

#include "pembrix/pembrix.h"

namespace ravonel {

namespace {

// The function at `ordinal`, as its own type; null when the table has none there.
template <typename Function>
Function Bind(unsigned ordinal)
{
    // The table's first entry is the function at WMD_ORDINAL_BASE, so the subtraction turns an
    // ordinal into an index. The ordinal must lie within the table, as no range test is made here.
    return reinterpret_cast<Function>(WmdOrdinalTable[ordinal - WMD_ORDINAL_BASE]);
}

} // namespace

ReceiverImports BindReceiverImports()
{
    ReceiverImports imports{};
    // Taking the type from the field keeps cast and signature in step, but the compiler can't tell
    // whether the ordinal fits: a wrong number here would call another function through this
    // signature.
    imports.getDeviceHardwareKey = Bind<decltype(imports.getDeviceHardwareKey)>(203);
    imports.enableMsg = Bind<decltype(imports.enableMsg)>(204);
    imports.disableMsg = Bind<decltype(imports.disableMsg)>(205);
    imports.getDeviceCapabilities = Bind<decltype(imports.getDeviceCapabilities)>(206);
    imports.getMaximumDeviceNumber = Bind<decltype(imports.getMaximumDeviceNumber)>(209);
    imports.getVersion = Bind<decltype(imports.getVersion)>(210);
    imports.openDriver = Bind<decltype(imports.openDriver)>(212);
    imports.closeDriver = Bind<decltype(imports.closeDriver)>(213);
    imports.sendDeviceCommand = Bind<decltype(imports.sendDeviceCommand)>(219);
    return imports;
}

} // namespace ravonel
