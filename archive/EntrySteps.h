#pragma once
// What the reading half of an extraction hands the writing half, in the archive's order.
// The reading half decides nothing about the result: every failure it meets becomes a
// step, and the writing half reports it and says whether the walk goes on.
#include "archive/ArchiveWalk.h"

#include <minizip/unzip.h>

#include <cstddef>
#include <string>
#include <vector>

struct EntryStep {
    enum class Kind {
        DirectoryUnreadable, // the archive's directory cannot be read
        EntryInfoFailed,     // the current entry's header cannot be read: code
        Entry,               // an entry: name, info, zip64; for a file to be written, code
                             // is the result of opening its data
        Bytes,               // the next bytes of the current file: bytes[0, size)
        DataEnded,           // the current file's data ended: code is the reading's result,
                             // closeCode minizip's close (its CRC check) after a whole read
        NextFailed,          // going on to the next entry failed: code
        OutOfMemory,         // the reading half could not get memory
        End,                 // every entry was handed on
    };
    Kind kind = Kind::End;
    int code = UNZ_OK;
    int closeCode = UNZ_OK;
    std::string name;
    unz_file_info64 info{};
    bool zip64 = false;
    std::vector<char> bytes; // a buffer; only its first `size` bytes are the data
    size_t size = 0;
};

class EntryStepSink {
public:
    virtual ~EntryStepSink() = default;
    // Takes the step; false when no further step is wanted. It may leave another buffer
    // (or none) in step.bytes for the reading half to fill next.
    virtual bool Take(EntryStep& step) = 0;
};

// The reading half: walks the archive from its current entry on and hands every step to
// sink, until End or until the sink wants no more. Data is read only for the entries the
// writing half will write (files with safe names whose method can be read).
void ReadArchiveEntries(unzFile archive, const ArchiveSource& source, EntryStepSink& sink);
