#pragma once
#include <string>

// The question the close button asks while the download is not complete: English for
// the APPIDs "101" and "102", Chinese for every other.
const wchar_t* CloseQuestion(const std::wstring& appId);
