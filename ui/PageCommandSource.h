#pragma once
// Whether a navigation to a command address may command the launcher: only the
// operator's own page, by its user or its script, in the view's top-level document.
#include "platform/ui/Navigation.h"

#include <string>

// Empty when the command is obeyed; otherwise why it is not, in a few words for the log.
std::wstring WhyCommandRefused(const platform::ui::Navigation& navigation,
                               const std::wstring& operatorOrigin);
