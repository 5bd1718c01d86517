#pragma once
// The frames a hosted control's document holds, as the host sees them: the control's
// own browser objects for its frames, whatever the origin of their documents.
#include "platform/Win32Names.h"

#include <exdisp.h>
#include <string>
#include <vector>

namespace platform::ui {

// The address a browser object (the control or one of its frames) shows; empty for none.
std::wstring LocationOf(IDispatch* browser);

// Appends the address of every frame inside browser's document, frames of frames
// included. False when some could not be listed (a document that lists no objects,
// frames nested deeper than any page needs).
bool ListFrames(IWebBrowser2* browser, std::vector<std::wstring>& urls);

} // namespace platform::ui
