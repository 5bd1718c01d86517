#pragma once
#include <string>

// Creates every folder along path (relative to the current folder; '/' and '\' both
// separate). 1 on success, 0 when a folder can be neither created nor found (reported),
// -104 when memory runs out.
int MakeDirectoryPath(const std::string& path);
