#pragma once
// A look at every entry of an archive before anything is written: whether each can be
// read, and how much the extraction will add to the destination.
#include "archive/ArchiveWalk.h"

#include <minizip/unzip.h>

#include <cstdint>
#include <string>

struct ArchiveSurvey {
    // Declared unpacked sizes of the entries that will be written, less the sizes of
    // the files they replace below the current folder.
    uint64_t bytesToAdd = 0;
    // The largest file written while the one it replaces is still there (the smaller of
    // the two): at most this much more is in use at any moment than bytesToAdd.
    uint64_t largestBesideOld = 0;
    uint64_t declaredBytes = 0;   // declared unpacked sizes of the entries that will be written
    std::string unreadableEntry;  // the first entry that cannot be read, "" when none
    std::string unreadableReason; // why (EntryMethod.h)
};

// Walks the archive's directory from its first entry and leaves it at the first entry
// again. A minizip code: anything but 0 means the directory could not be walked whole,
// and survey holds what was seen up to there.
int SurveyArchive(unzFile archive, const ArchiveSource& source, ArchiveSurvey& survey);
