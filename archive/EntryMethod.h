#pragma once
// Whether an entry's data can be read: minizip inflates only stored and deflated
// entries, and no password is ever used.
#include <minizip/unzip.h>

#include <string>

// "" when the entry can be read; otherwise what stops it, such as "encrypted" or
// "compression method 9 (Deflate64)".
std::string UnreadableEntryReason(const unz_file_info64& info);
