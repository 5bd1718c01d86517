#pragma once
// A small downloaded file (a manifest, a signature, a key statement) read whole.
#include <cstdint>
#include <string>

// The whole file, when it opens and holds at most limit bytes.
bool ReadSmallFile(const std::wstring& path, uint64_t limit, std::string& bytes);
