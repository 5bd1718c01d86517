#pragma once
// The signed release's list of every game file with its SHA-256 and size:
// "relative\path:<64 hex digits>:<bytes>" lines, read like the launch list (UTF-8, the
// path ends at the first colon).
#include "update/signed/SignedDigest.h"

#include <map>
#include <string>

using SignedFileList = std::map<std::wstring, SignedDigest>;

// Reads the list at path. False when it cannot be read or a line with a colon does not
// hold a digest and a size (the list arrived intact, so such a line is a publishing
// fault, never skipped silently); problem names the line's path then.
bool ReadSignedFileList(const std::wstring& path, SignedFileList& list, std::wstring& problem);
