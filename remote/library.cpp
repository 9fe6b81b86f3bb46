// libravonel.so is the whole of ravonel_core (linked as a whole archive); its version script
// lets only the application interface out. This file is the library's own translation unit.
#include "ravonel/ravonel.h"
