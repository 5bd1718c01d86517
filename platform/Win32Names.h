#pragma once
// On Windows, <windows.h> defines DeleteFile, CopyFile, CreateProcess, PostMessage,
// GetModuleFileName and more as macros, which would rename this layer's functions of
// the same names wherever both are seen (curl.h pulls <windows.h> in). The one rule:
// every layer header that declares such a name includes this header first. It takes
// <windows.h> in once and removes those macros, so whichever of the two comes first,
// the layer's names stay as written. The layer's own Win32 code calls the W functions
// by their full names. Nothing happens on other systems.
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#undef CopyFile
#undef CreateDirectory
#undef CreateProcess
#undef DeleteFile
#undef GetCurrentDirectory
#undef GetFileAttributes
#undef GetModuleFileName
#undef PostMessage
#undef RemoveDirectory
#undef SetCurrentDirectory
#undef WM_TIMER
#undef WM_USER
// The window messages and codes of platform/ui/UiMessages.h, which declares them with
// the same values.
#undef WM_CREATE
#undef WM_MOVE
#undef WM_CLOSE
#undef WM_NCLBUTTONDOWN
#undef WM_KEYDOWN
#undef WM_COMMAND
#undef WM_SYSCOMMAND
#undef WM_LBUTTONDOWN
#undef HTCAPTION
#undef SC_CLOSE
#undef VK_RETURN
#undef VK_ESCAPE
#undef IDOK
#undef IDCANCEL
#endif
