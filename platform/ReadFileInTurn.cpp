#include "platform/FileBatches.h"
#include "platform/ReadBuffer.h"

namespace platform {

void ReadFileInTurn(const std::wstring& path, size_t index, BatchFileReader& reader) {
    ReadOnlyFile file = ReadOnlyFile::Open(path);
    if (!file) {
        reader.Finished(index, BatchFileEnd::NotOpened);
        return;
    }
    if (!reader.Opened(index, file.StampAtOpen())) {
        reader.Finished(index, BatchFileEnd::NotRead);
        return;
    }
    constexpr size_t kChunkSize = ReadBuffer::kSize;
    const ReadBuffer buffer;
    uint64_t total = 0;
    for (;;) {
        const int64_t got = file.Read(buffer.get(), kChunkSize);
        if (got < 0) {
            reader.Finished(index, BatchFileEnd::ReadFailed);
            return;
        }
        if (got == 0)
            break;
        reader.Content(index, buffer.get(), static_cast<size_t>(got));
        total += static_cast<uint64_t>(got);
        // A short read that reaches the size the file had when opened is its end;
        // asking again would only be told so.
        if (static_cast<size_t>(got) < kChunkSize && total >= file.SizeAtOpen())
            break;
    }
    reader.Finished(index, BatchFileEnd::Read);
}

} // namespace platform
