#pragma once
// Zip archives written the way tools that always use zip64 write them (Info-ZIP's
// "zip -fz", 7-Zip for large sets): every local and central header carries 0xFFFFFFFF
// in its size and offset fields with the true values in a zip64 extra field, and the
// directory ends with a zip64 end record and locator. Entries of any size are streamed.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace testsupport {

class Zip64Writer {
public:
    explicit Zip64Writer(const std::string& hostPath);
    ~Zip64Writer();
    Zip64Writer(const Zip64Writer&) = delete;
    Zip64Writer& operator=(const Zip64Writer&) = delete;

    Zip64Writer& AddFile(const std::string& name, const std::string& content, bool deflate = true);
    // size zero bytes, deflated, written in pieces (a 4 GiB entry takes a few MiB).
    Zip64Writer& AddZeros(const std::string& name, uint64_t size);
    // Writes the directory and closes the file; true when every step succeeded.
    bool Close();

private:
    struct Entry {
        std::string name;
        uint16_t method = 0;
        uint32_t crc = 0;
        uint64_t compressedSize = 0;
        uint64_t uncompressedSize = 0;
        uint64_t localHeader = 0;
    };
    template <typename Source> void AddEntry(const std::string& name, bool compress, Source&& next);
    void Put(const std::string& bytes);

    std::FILE* m_file = nullptr;
    bool m_ok = false;
    std::vector<Entry> m_entries;
};

} // namespace testsupport
