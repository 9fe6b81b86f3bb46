// SPDX-License-Identifier: MIT
// libpembrix.so is the whole of pembrix_core (linked as a whole archive); its version script
// lets only the driver interface out. This file is the library's own translation unit.
#include "pembrix/pembrix.h"
