// The name table of the FT1.2 link function codes (kept with the module's other texts).
#pragma once

#include "framework/param.h"

namespace Zel101 {

// The function-code table of primary (PRM 1) or secondary (PRM 0) frames.
const NameEntry* GetLinkFunctionNameTable(bool primary);

}  // namespace Zel101
