#pragma once
// Calls a page's global function through the document's script object (its window) by
// name, with string arguments handed over as string values: no script text is made, so
// no text from outside can be read as script.
#include "platform/Win32Names.h"

#include <oaidl.h>
#include <string>
#include <vector>

namespace platform::ui {

// False when the page has no such name or the call failed (the function threw, or the
// name is no function); the page is left as it was either way.
bool CallScriptFunction(IDispatch* script, const std::wstring& name,
                        const std::vector<std::wstring>& args);

} // namespace platform::ui
