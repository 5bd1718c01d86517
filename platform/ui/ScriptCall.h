#pragma once
// Script text for calling a page function with string arguments, the same on every
// system. Names and arguments become JSON string literals (pure ASCII, every other
// character escaped), so no text from outside is ever read as script.
#include <string>
#include <vector>

namespace platform::ui {

std::string JsonStringLiteral(const std::wstring& text);

// A guarded call: a missing function, or a page that throws, changes nothing.
std::string FunctionCallScript(const std::wstring& name, const std::vector<std::wstring>& args);

} // namespace platform::ui
