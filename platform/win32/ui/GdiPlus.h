#pragma once
// GDI+ for the window layer: its headers need the parts of <windows.h> that the lean
// build leaves out, and the standard min/max.
#include "platform/Win32Names.h"

#include <algorithm>
#include <objidl.h>
#include <ole2.h>

namespace Gdiplus {
using std::max;
using std::min;
} // namespace Gdiplus

#include <gdiplus.h>
