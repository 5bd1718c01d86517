#pragma once
// Application message boxes: the caption is the application's title, the executable's
// file name without its extension.
#include <string>

void AppMessageBoxOk(const std::wstring& text);
// True when the user answered Yes. defaultNo makes No the default button.
bool AppMessageBoxYesNo(const std::wstring& text, bool defaultNo);
