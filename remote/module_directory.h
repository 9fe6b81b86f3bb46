// Files beside the remote control driver's library.
#pragma once

#include <string>
#include <string_view>

namespace ravonel {

/// The directory of the binary that holds this code (libravonel.so in the driver), with a
/// trailing slash; empty when the platform cannot tell, which means the current directory.
std::string ModuleDirectory();

/// Opens `name` in `directory` (as `ModuleDirectory` gives it) for reading; a file descriptor,
/// or -1 with errno set.
int OpenInModuleDirectory(std::string_view directory, std::string_view name);

} // namespace ravonel
