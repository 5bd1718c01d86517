#pragma once
// Files another program holds open: the game still running, an anti-cheat module, a
// virus scanner looking at a file just written. Windows refuses to replace or delete
// them (sharing violation 32, lock violation 33, or access denied 5) for as long as
// they are held; Linux never does.
#include "platform/Win32Names.h"
#include <functional>
#include <string>
#include <vector>

namespace platform {

constexpr long kErrorLockViolation = 33;

// Whether error (a last error of this layer) is one of a file held by another program:
// 32 or 33, or 5 for a path that is no folder and not read-only (those are refused for
// good).
bool IsFileInUseError(long error, const std::wstring& path);

// The programs that hold path open, as the system can name them (Windows: Restart
// Manager), each as "name (process id)"; empty when it cannot tell.
std::vector<std::wstring> ProgramsUsingFile(const std::wstring& path);

// What the player reads about path (named shownPath): "stepora.exe is in use by Stepora
// (1234): close it and try again", or "... by another program: ...".
std::wstring FileInUseText(const std::wstring& shownPath, const std::wstring& path);

// After attempt() (a replace or a new write of path) failed: while the last error says
// another program holds path, tries again with a short back-off for a bounded time (a
// virus scanner or indexer lets go within moments; VARNOQ_IN_USE_WAIT_MS sets the time
// for tests), then, for a program or library (.exe, .dll), which Windows lets be renamed
// while it runs, moves it aside (path + ".varnoq-old", deleted at once where the system
// lets go of it, else at the next replace) and tries once more, putting it back when
// that fails. The result of the last attempt; its last error stays the system's answer.
// Linux never holds files so: false at once.
bool RetryWhileInUse(const std::wstring& path, const std::function<bool()>& attempt);

} // namespace platform
