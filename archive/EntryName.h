#pragma once
// What an entry name stored in an archive stands for. Both '/' and '\' separate folders.
#include <string>

// A name whose last part is empty (it ends with a separator).
bool IsFolderEntryName(const std::string& name);

// A name that could reach outside the destination: rooted, carrying a drive colon
// anywhere, or with a ".." part.
bool IsUnsafeEntryName(const std::string& name);

// The part before the last separator, or "" when there is none.
std::string EntryFolderPart(const std::string& name);
