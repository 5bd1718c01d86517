#include "platform/FileBatches.h"

namespace platform {

// No batches here: each file is opened and read in turn.
void ReadFilesWhole(const std::vector<std::wstring>& paths, BatchFileReader& reader) {
    for (size_t i = 0; i < paths.size(); ++i)
        ReadFileInTurn(paths[i], i, reader);
}

void LookUpReadableFiles(const std::vector<std::wstring>& paths, std::vector<bool>& readable) {
    readable.assign(paths.size(), false);
    FileStamp stamp;
    for (size_t i = 0; i < paths.size(); ++i)
        readable[i] = LookUpReadableFile(paths[i], stamp);
}

bool ReadsFilesInBatches() {
    return false;
}

void SetFileBatching(bool) {}

} // namespace platform
