#pragma once
// The command addresses the operator's page navigates to, under the operator's web
// origin (a build setting).
#include <string>

enum class PageCommand { None, StartGame, Exit, Minimize, Retry, Pause, Resume, Limit, Repair };

// The operator's web host as the build sets it: scheme, "://", host (and port), no
// trailing slash. The configuration's OperatorWebOrigin= replaces it.
const std::wstring& OperatorWebOrigin();

// An origin as the configuration writes it (OperatorWebOrigin=), in the form the browser
// control gives a page's origin: scheme and host in lower case, no default port, no
// trailing slash ("HTTP://Games.Example.com:80/" is "http://games.example.com").
// Empty, with problem saying why, when the text is not an http or https origin.
std::wstring ParseOperatorWebOrigin(const std::wstring& text, std::wstring& problem);

// The origin whose page commands the launcher: the configured one when it is an origin,
// else the build setting (a configured value that is none is logged, with why).
std::wstring ChooseOperatorWebOrigin(const std::wstring& configured);

// The command whose address url is: the origin and the command's path exactly, then
// nothing or a query or fragment ("?..." or "#..."). The comparison is case-sensitive
// on the address as the browser control normalised it (scheme and host in lower case,
// dot segments resolved), so every spelling of the operator's host that reaches it is
// the same host, and a near name such as "/exitX" is no command.
PageCommand MatchPageCommand(const std::wstring& url, const std::wstring& origin);

// A command's path with its query or fragment on an origin other than origin: that
// command, and the other origin in otherOrigin (for the log). None otherwise.
PageCommand MatchCommandElsewhere(const std::wstring& url, const std::wstring& origin,
                                  std::wstring& otherOrigin);

// The command's path, for log texts ("/exit").
const wchar_t* PageCommandPath(PageCommand command);
