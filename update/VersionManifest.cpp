#include "update/UpdateWorkflow.h"

#include "net/BodyCheck.h"
#include "sys/Log.h"
#include "update/FileMd5.h"
#include "update/ManifestInteger.h"
#include "update/ManifestSignature.h"

#include <cstdint>
#include <ctime>

namespace {

// "?v=" and the low 32 bits of the current time as a signed number: a new address
// every second, so no cache between the launcher and the host answers with an old copy.
std::wstring TimeQuery() {
    const auto seconds = static_cast<uint64_t>(std::time(nullptr));
    const auto low = static_cast<int32_t>(static_cast<uint32_t>(seconds));
    return L"?v=" + std::to_wstring(low);
}

} // namespace

VersionInfo UpdateWorkflow::ReadVersionManifest() {
    const std::wstring url = _resourceHost + _versionFileName + TimeQuery();
    const std::wstring downloaded = GetTempDirectory() + _versionFile;
    // A signed manifest is small; a host that streams without end gets no further.
    BodySizeLimit limit(kMaxSignedManifestBytes);
    _manifestFetched =
        _transfer.DownloadFile(url, downloaded,
                               _signed.key == ReleaseKeyState::None ? nullptr : &limit) == 0;

    KeyValueMap current;
    KeyValueMap installed;
    ReadKeyValueFile(downloaded, current, L':');
    ReadKeyValueFile(_installDir + _versionFile, installed, L':');
    _changedEntries = DiffKeyValueMaps(current, installed);

    VersionInfo ver;
    ver.launchFull = _changedEntries.contains(L"mainmini");
    ver.mainClientChanged = _changedEntries.contains(L"mainclient");
    ver.needLaunchMd5 = _changedEntries.contains(L"launchmd5");
    if (const auto it = current.find(L"filesize"); it != current.end())
        ver.fileSize = ParseManifestInteger(it->second);
    if (const auto it = current.find(L"mainmini"); it != current.end())
        ver.mainMini = ParseManifestInteger(it->second);
    if (const auto it = current.find(L"cdn"); it != current.end())
        ver.cdn = it->second;
    _launchListDigest.clear();
    if (const auto it = current.find(L"launchmd5"); it != current.end() && IsMd5Text(it->second))
        _launchListDigest = it->second;

    _resourceHost = ver.cdn;
    _ver = ver;
    return ver;
}
