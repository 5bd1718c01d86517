#include "update/UpdateWorkflow.h"

#include "net/BodyCheck.h"
#include "net/WebPageAnswer.h"
#include "sys/LocalWriteFailure.h"
#include "sys/Log.h"
#include "update/digests/FileMd5.h"
#include "update/manifest/HostTextFile.h"
#include "update/manifest/ManifestInteger.h"
#include "update/records/PackageRecord.h"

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

// A manifest names at least one of the keys the engine acts on. One that names none
// (spaces around the colon, another letter case, '=' as separator) is not a manifest
// with nothing changed: taken as one, it would be committed over the good one.
bool HasKnownKey(const KeyValueMap& manifest) {
    for (const wchar_t* key : {L"mainmini", L"mainclient", L"launchmd5", L"filesize", L"cdn"})
        if (manifest.contains(key))
            return true;
    return false;
}

} // namespace

VersionInfo UpdateWorkflow::ReadVersionManifest() {
    const std::wstring url = _resourceHost + _versionFileName + TimeQuery();
    const std::wstring downloaded = TempPath(_versionFile);
    // A manifest is small; a host that streams without end gets no further.
    BodySizeLimit limit(kManifestLimits.maxBytes);
    int fetched = 0;
    {
        // What keeps the temporary folder from taking the manifest, the run tells.
        CallerTellsLocalWriteFailures toldByTheRun;
        fetched = _transfer.DownloadFile(url, downloaded, &limit, &_hosts);
    }
    _manifestFetched = fetched == 0;
    _manifestProblem.clear();
    _manifestDigest.clear();
    if (limit.Exceeded())
        _manifestProblem = L"the version manifest is larger than the limit";
    if (TemporaryFolderFailed(fetched, limit))
        _manifestProblem = _temporaryFolderTrouble;
    // No manifest begins like a web page; the network answered in the host's stead.
    if (_manifestFetched && FileLooksLikeWebPage(downloaded)) {
        _webPageAnswered = true;
        _manifestProblem = kWebPageAnswerMessage;
    }

    KeyValueMap current;
    KeyValueMap installed;
    if (_manifestFetched && _manifestProblem.empty()) {
        const HostTextRead read = ReadHostTextFile(downloaded, current, L':', kManifestLimits);
        if (read != HostTextRead::Read)
            _manifestProblem = L"the version manifest " + DescribeHostTextRead(read);
        else if (!HasKnownKey(current))
            _manifestProblem = L"the version manifest names none of mainmini, mainclient, "
                               L"launchmd5, filesize and cdn";
        if (_manifestProblem.empty()) {
            _manifestDigest = ManifestDigest(downloaded);
        } else {
            LogText(_manifestProblem + L"; not used");
            current.clear();
        }
    }
    ReadHostTextFile(_installDir + _versionFile, installed, L':', kManifestLimits);
    _changedEntries = DiffKeyValueMaps(current, installed);

    VersionInfo ver;
    ver.launchFull = _changedEntries.contains(L"mainmini");
    ver.mainClientChanged = _changedEntries.contains(L"mainclient");
    ver.needLaunchMd5 = _changedEntries.contains(L"launchmd5");
    if (const auto it = current.find(L"filesize"); it != current.end())
        ver.fileSize = ParseManifestInteger(it->second);
    const auto listVersion = current.find(L"launchmd5");
    _manifestNamesList = listVersion != current.end() && !listVersion->second.empty();
    if (const auto it = current.find(L"mainmini"); it != current.end())
        ver.mainMini = ParseManifestInteger(it->second);
    if (const auto it = current.find(L"cdn"); it != current.end())
        ver.cdn = it->second;
    _launchListDigest.clear();
    if (const auto it = current.find(L"launchmd5"); it != current.end() && IsMd5Text(it->second))
        _launchListDigest = it->second;

    // Delta delivery: the list of chunk indexes, named by its SHA-256 and size.
    _chunkIndexListDigest = SignedDigest();
    if (const auto sha = current.find(L"launchindex"), size = current.find(L"launchindexsize");
        sha != current.end() && size != current.end()) {
        SignedDigest named;
        if (ParseSha256Text(sha->second, named.sha256) && ParseByteCount(size->second, named.size))
            _chunkIndexListDigest = named;
        else
            LogText(L"launchindex or launchindexsize of the manifest is malformed; changed "
                    L"files are fetched whole");
    }
    _resourceHost = ver.cdn;
    // Mirrors of the cdn, in the order given; without a cdn there is nothing to mirror.
    std::vector<std::wstring> bases;
    if (!ver.cdn.empty()) {
        bases.push_back(ver.cdn);
        if (const auto it = current.find(L"cdnmirrors"); it != current.end())
            for (std::wstring& mirror : HostMirrors::SplitList(it->second))
                bases.push_back(std::move(mirror));
    }
    _cdn = HostMirrors(std::move(bases));
    _ver = ver;
    return ver;
}
