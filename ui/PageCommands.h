#pragma once
// The command addresses the operator's page navigates to, under the operator's web
// origin (a build setting).
#include <string>

enum class PageCommand { None, StartGame, Exit, Minimize };

// The operator's web host: scheme, "://", host (and port), no trailing slash.
const std::wstring& OperatorWebOrigin();

// The first command whose address url begins with (exact, case-sensitive).
PageCommand MatchPageCommand(const std::wstring& url, const std::wstring& origin);
