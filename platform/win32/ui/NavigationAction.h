#pragma once
// The launcher's description of a navigation, from what the WebBrowser control's
// BeforeNavigate2 tells: the frame it navigates, that frame's document, the target
// name, the request's extra headers and whether it sends data.
#include "platform/ui/Navigation.h"

#include <string>

namespace platform::ui {

struct NavigationFacts {
    std::wstring url;
    // The frame BeforeNavigate2 names is the view's own top-level browser.
    bool topBrowser = false;
    std::wstring targetFrameName;
    // The address of the document that frame shows now, before the navigation.
    std::wstring frameDocumentUrl;
    // The extra request headers the control reports ("Name: value" lines).
    std::wstring headers;
    bool hasPostData = false;
};

Navigation DescribeNavigation(const NavigationFacts& facts);

// scheme://host[:port] of a web address, scheme and host in lower case and the scheme's
// default port left out; empty for anything but http and https addresses.
std::wstring WebOriginOf(const std::wstring& url);

} // namespace platform::ui
