#pragma once
// The walk over an open archive's entries, writing below the current folder.
#include "archive/UnzipToDirectory.h"

#include <minizip/unzip.h>

// Extracts every entry from the first on; stops at the first failing one. Always 0;
// failures are recorded in result.
int ExtractAllEntries(unzFile archive, UnzipResult& result);

// Writes the entry at the archive's current position; a minizip code (0 goes on).
int ExtractCurrentEntry(unzFile archive, UnzipResult& result);
