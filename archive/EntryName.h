#pragma once
// What an entry name stored in an archive stands for. Both '/' and '\' separate folders.
#include <minizip/unzip.h>
#include <string>

// A name whose last part is empty (it ends with a separator).
bool IsFolderEntryName(const std::string& name);

// A name that could reach outside the destination: rooted, carrying a drive colon
// anywhere, or with a ".." part.
bool IsUnsafeEntryName(const std::string& name);

// The part before the last separator, or "" when there is none.
std::string EntryFolderPart(const std::string& name);

// The current entry's information and its name at full length (names are not limited
// to the 255 bytes of a fixed buffer). The name ends at its first NUL byte, as a C string
// would. Answers minizip's code.
int ReadEntryInfo(unzFile archive, unz_file_info64& info, std::string& name);
