#pragma once
// The command addresses the operator's page navigates to, under the operator's web
// origin (a build setting).
#include <string>

enum class PageCommand { None, StartGame, Exit, Minimize, Retry, Repair };

// The operator's web host: scheme, "://", host (and port), no trailing slash.
const std::wstring& OperatorWebOrigin();

// The command whose address url is: the origin and the command's path exactly, then
// nothing or a query or fragment ("?..." or "#..."). The comparison is case-sensitive
// on the address as the browser control normalised it (scheme and host in lower case,
// dot segments resolved), so every spelling of the operator's host that reaches it is
// the same host, and a near name such as "/exitX" is no command.
PageCommand MatchPageCommand(const std::wstring& url, const std::wstring& origin);

// The command's path, for log texts ("/exit").
const wchar_t* PageCommandPath(PageCommand command);
