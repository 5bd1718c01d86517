// Before any byte is fetched, what the run will write against the installation drive's
// free space: the package (less what an earlier run fetched of it) and, where the signed
// list gives the files' sizes, the files the package or the queue will put in place.
// Each new file is written beside the one it replaces, which goes only once the new one is
// whole. Unsigned lists carry no sizes: their files are measured once the package is in
// hand (PackageCanBeUnpacked) or as they arrive.
#include "update/UpdateWorkflow.h"

#include "platform/Files.h"
#include "sys/AppMessageBox.h"
#include "sys/DriveRoom.h"
#include "sys/InstallLocation.h"
#include "sys/Log.h"

#include <algorithm>

namespace {

// What putting these files in place adds at most to the drive, from their signed sizes
// and the sizes of the files they replace.
template <typename Paths>
uint64_t BytesToPlace(const std::wstring& installDir, const SignedFileList& files,
                      const Paths& paths) {
    uint64_t added = 0;
    uint64_t besideOld = 0;
    for (const std::wstring& path : paths) {
        const auto it = files.find(path);
        if (it == files.end())
            continue;
        platform::FileStamp stamp;
        const uint64_t replaced =
            platform::LookUpReadableFile(installDir + path, stamp) ? stamp.size : 0;
        const uint64_t size = it->second.size;
        if (size > replaced)
            added += size - replaced;
        besideOld = std::max(besideOld, std::min(size, replaced));
    }
    return added + besideOld;
}

uint64_t FileSizeOrZero(const std::wstring& path) {
    platform::FileStamp stamp;
    return platform::LookUpReadableFile(path, stamp) ? stamp.size : 0;
}

} // namespace

bool UpdateWorkflow::RoomForWhatIsFetched(bool usePackage) {
    uint64_t needed = 0;
    if (usePackage) {
        const uint64_t package = _signed.accepted
                                     ? _signed.manifest.package.size
                                     : static_cast<uint64_t>(std::max(_ver.fileSize, 0)) * 1024;
        const uint64_t fetched = FileSizeOrZero(PackagePartPath());
        needed = package > fetched ? package - fetched : 0;
        if (_signed.accepted) {
            std::vector<std::wstring> paths;
            paths.reserve(_signed.files.size());
            for (const auto& [path, digest] : _signed.files)
                paths.push_back(path);
            needed += BytesToPlace(_installDir, _signed.files, paths);
        }
    } else if (_signed.accepted) {
        std::vector<std::wstring> paths;
        for (const auto& [path, md5] : _downloadQueue)
            paths.push_back(path);
        needed = BytesToPlace(_installDir, _signed.files, paths);
    }
    std::wstring reason;
    if (needed == 0 || FitsOnDrive(_installDir, needed, reason))
        return true;
    LogText(L"nothing fetched: " + reason);
    NoteFailure(reason + L"; nothing was downloaded");
    AppMessageBoxOk(kLowDiskSpaceMessage);
    return false;
}
