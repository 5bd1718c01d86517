#pragma once
// A network that stands between the player and the resource host (a hotel's or a game
// hall's login page, a proxy's notice) answers every address with its own web page. A
// web page is never a manifest, a launch list or, where a file fails its check, the game
// file that was asked for: the player is told so instead of "could not be fetched".
#include <cstddef>
#include <string>

inline constexpr const wchar_t* kWebPageAnswerMessage =
    L"the resource host answered with a web page (a login page of the network?)";

// Whether a body begins as a web page does: "<!DOCTYPE html", "<html", "<head",
// "<body", "<meta", "<title" or "<script", in any letter case, after an optional byte
// order mark and white space.
bool LooksLikeWebPage(const char* data, size_t size);

// The same for the first bytes of a file; false when it cannot be read.
bool FileLooksLikeWebPage(const std::wstring& path);

// The first piece of every transfer's body is looked at as it arrives, on the thread
// that runs the transfer: whether the last body began as a web page, also when a check
// then cut it before a byte of it was stored.
void LookAtBodyStart(const char* data, size_t size);
bool LastBodyBeganAsWebPage();
void ForgetLastBodyStart();
