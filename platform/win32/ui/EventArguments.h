#pragma once
// The arguments of the WebBrowser control's DWebBrowserEvents2 events as IDispatch::Invoke
// hands them over (last first, by value or by reference as the control chooses), read
// into plain values.
#include "platform/Win32Names.h"

#include "platform/ui/ReportedNavigation.h"

#include <oaidl.h>
#include <string>

namespace platform::ui {

// The text of a BSTR argument; empty for anything else.
std::wstring TextOf(const VARIANT& argument);
// The object of an IDispatch argument (not referenced); null for anything else.
IDispatch* DispatchOf(const VARIANT& argument);
// Whether an array argument holds data (a form's body).
bool HasData(const VARIANT& argument);
// The Cancel out-argument (a VARIANT_BOOL by reference).
bool IsCancelled(const VARIANT& argument);
void SetCancel(VARIANT& argument, bool cancel);
// COM identity: the same object whatever interface each pointer is.
bool SameObject(IUnknown* a, IUnknown* b);

// BeforeNavigate2(pDisp, URL, Flags, TargetFrameName, PostData, Headers, Cancel): what
// it tells of the navigation, topBrowser being the view's own control. report.view is
// left for the host to fill. False when the event has too few arguments.
bool ReadBeforeNavigate2(const DISPPARAMS& params, IUnknown* topBrowser,
                         ReportedNavigation& report);

} // namespace platform::ui
