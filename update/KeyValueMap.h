#pragma once
// The ordered map of every small text file ("key<sep>value" lines) and its comparison.
#include <map>
#include <string>

// Keys order by code unit. The reader widens each byte to one character (0-255), so
// this order is the UTF-16 code-unit order the files are specified with.
using KeyValueMap = std::map<std::wstring, std::wstring>;

// Reads path (one byte per character; LF ends a line, a CR before it is dropped) into
// map, replacing values of keys already there. False when the file cannot be opened.
bool ReadKeyValueFile(const std::wstring& path, KeyValueMap& map, wchar_t separator);

// Entries of newer whose key is absent from older or whose value differs.
KeyValueMap DiffKeyValueMaps(const KeyValueMap& newer, const KeyValueMap& older);
