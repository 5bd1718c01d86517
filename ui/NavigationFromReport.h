#pragma once
// The launcher's description of a navigation from what the WebBrowser control reports.
// The control names the frame a navigation replaces, never the document that started
// it, and no header it reports can be relied on to name one. So the top-level document
// is taken for the starting document only when nothing else in the view could have
// reached it: no frame of another origin inside it, none that could not be listed, and
// no window the control opened (a window's document can navigate its opener).
#include "platform/ui/Navigation.h"
#include "platform/ui/ReportedNavigation.h"

#include <string>

// True when only the top-level document itself can start a navigation of the view's
// top-level browser: every frame it holds is of its own origin.
bool OnlyTopDocumentReachesView(const platform::ui::ViewDocuments& view);

platform::ui::Navigation NavigationFromReport(const platform::ui::ReportedNavigation& report);

// Whether the view's top-level document may have window.external, the host's object:
// only the operator's page, and only while no other document could be the one asking.
bool MayUseHostObject(const platform::ui::ViewDocuments& view, const std::wstring& operatorOrigin);
