#pragma once
// The security manager the hosted control asks through its site's IServiceProvider
// before it runs or fetches anything of a page: no ActiveX control, no binary or
// script behaviour, no Java or .NET code, in whichever zone the page is. Every other
// question is left to the system's own manager and the zone's settings.
#include "platform/Win32Names.h"

#include <urlmon.h>

namespace platform::ui {

// Whether the manager refuses the URL action dwAction (a URLACTION_* value).
bool RefusesUrlAction(DWORD action);

// A new manager with one reference for the caller.
IInternetSecurityManager* NewSecurityManager();

} // namespace platform::ui
