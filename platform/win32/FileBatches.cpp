/*
 * Serves the batch interface with plain loops that take one path after another in the order given,
 * so results match paths by index.
 */
#include "platform/FileBatches.h"

namespace platform {

// No batches here: each file is opened and read in turn.
void ReadFilesWhole(const std::vector<std::wstring>& paths, BatchFileReader& reader) {
    for (size_t i = 0; i < paths.size(); ++i)
        ReadFileInTurn(paths[i], i, reader);
}

void LookUpReadableFiles(const std::vector<std::wstring>& paths, std::vector<bool>& readable) {
    std::vector<FileStamp> stamps;
    LookUpReadableFiles(paths, readable, stamps);
}

void LookUpReadableFiles(const std::vector<std::wstring>& paths, std::vector<bool>& readable,
                         std::vector<FileStamp>& stamps) {
    // Old contents are dropped first. A file that does not open keeps false and a default stamp,
    // because the look-up fills the stamp only on success.
    readable.assign(paths.size(), false);
    stamps.assign(paths.size(), FileStamp{});
    for (size_t i = 0; i < paths.size(); ++i)
        readable[i] = LookUpReadableFile(paths[i], stamps[i]);
}

bool ReadsFilesInBatches() {
    return false;
}

void SetFileBatching(bool) {}

} // namespace platform
