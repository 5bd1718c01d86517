#pragma once
// window.external of hosted pages: the host's automation method OnStart(n), which pages
// written for the control may call; it does nothing and never fails.
#include "platform/Win32Names.h"

#include <oaidl.h>

namespace platform::ui {

// A new object with one reference for the caller.
IDispatch* NewExternalObject();

} // namespace platform::ui
