#pragma once
// Entries whose central header keeps its sizes or local-header offset in a zip64 extra
// field (written by Info-ZIP's "zip -fz", 7-Zip, and for every entry of 4 GiB or more).
// Debian's minizip does not read that field on 64-bit systems: it reports 0xFFFFFFFF
// for those values and cannot open such an entry's data. The directory is therefore
// read here as well, and such entries are read through ReadZip64EntryData.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

struct Zip64Entry {
    uint64_t localHeader = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
};

// Central-header offset -> the true values, for every entry with zip64 fields. False
// when the directory cannot be read (then minizip's own view is all there is).
bool ReadZip64Entries(const std::wstring& path, std::map<uint64_t, Zip64Entry>& entries);

// Where an entry's bytes go as they are read.
class EntryBytesSink {
public:
    virtual ~EntryBytesSink() = default;
    // False when the bytes were not taken: the reading stops.
    virtual bool Write(const void* data, size_t size) = 0;
};

// Streams the entry's data (stored or deflated) into out, checking its size and CRC.
// A minizip code: 0, UNZ_ERRNO (the archive cannot be read, or writeFailed when out
// did not take the bytes), UNZ_BADZIPFILE (no local header there), Z_DATA_ERROR (zlib: the
// deflated data is damaged) or UNZ_CRCERROR.
int ReadZip64EntryData(const std::wstring& path, const Zip64Entry& entry, int method, uint32_t crc,
                       EntryBytesSink& out, uint64_t& written, bool& writeFailed);
