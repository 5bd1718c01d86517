#pragma once
// Writing one of the engine's records beside the game: whole or not at all, and on stable
// storage when it returns true (written beside its place under a temporary name, flushed,
// renamed over the record, the folder flushed).
#include <cstdio>
#include <functional>
#include <string>

bool WriteRecordWhole(const std::wstring& path, const std::string& bytes);

// The same with the content written by write (true when all of it was written).
bool WriteRecordWhole(const std::wstring& path, const std::function<bool(std::FILE*)>& write);
