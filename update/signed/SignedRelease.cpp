// The update run with a release key: the manifest is used only when its signature
// verifies with the key and its release is not older than one this installation has
// accepted; the lists, the package and every single file are then checked against the
// sizes and SHA-256 digests the manifest pins, while they stream.
#include "update/UpdateWorkflow.h"

#include "net/BodyCheck.h"
#include "net/WebPageAnswer.h"
#include "platform/Files.h"
#include "sys/FileHelpers.h"
#include "sys/LocalWriteFailure.h"
#include "sys/Log.h"
#include "update/digests/FileSha256.h"
#include "update/lists/LaunchListEntry.h"
#include "update/manifest/HostTextFile.h"
#include "update/placement/PartInPlace.h"
#include "update/records/ReleaseRecord.h"
#include "update/signed/ManifestSignature.h"
#include "update/signed/ReleaseClock.h"
#include "update/signed/SignedBodyCheck.h"
#include "update/signed/VerifiedReleaseChecks.h"

#include <algorithm>

namespace {

// "varnoq-releases/N/" for the manifest's release line N (digits only, as the publisher
// names release folders); empty without one.
std::wstring ReleaseFolderOf(const std::wstring& manifestPath) {
    KeyValueMap manifest;
    ReadKeyValueFile(manifestPath, manifest, L':');
    const auto it = manifest.find(L"release");
    if (it == manifest.end() || it->second.empty() || it->second.size() > 10 ||
        it->second[0] == L'0')
        return L"";
    for (wchar_t c : it->second)
        if (c < L'0' || c > L'9')
            return L"";
    return L"varnoq-releases/" + it->second + L"/";
}

// A download goes here until it matched; only then is it renamed over the file.
constexpr const wchar_t* kStagedSuffix = L".varnoq-part";

int KiBOf(uint64_t size) {
    const uint64_t kib = (size + 1023) / 1024;
    return kib > 0x7fffffff ? 0x7fffffff : static_cast<int>(kib);
}

} // namespace

SignedReleaseState SignedReleaseStateFor(const std::wstring& configuredKey) {
    SignedReleaseState state;
    const std::wstring text = ChooseReleaseKeyText(configuredKey);
    if (text.empty())
        return state;
    state.key =
        ParseReleaseKey(text, state.publicKey) ? ReleaseKeyState::Valid : ReleaseKeyState::Invalid;
    return state;
}

bool UpdateWorkflow::RefuseRelease(const std::wstring& why) {
    NoteFailure(NotAuthenticFailure(why));
    return false;
}

bool UpdateWorkflow::FetchSignedFile(const std::wstring& url, const std::wstring& localPath,
                                     const SignedDigest& digest, bool withProgress) {
    if (_resourceHost.empty()) {
        LogText(L"no resource host; not downloading " + localPath);
        return false;
    }
    SignedBodyCheck check(digest);
    const int code = withProgress
                         ? _transfer.DownloadWithProgress(localPath, url, KiBOf(digest.size),
                                                          &check, std::wstring(), &_cdn)
                         : _transfer.DownloadFile(url, localPath, &check, &_cdn);
    if (code == 0 && check.Matches())
        return true;
    NoteWebPage(localPath);
    platform::DeleteFile(localPath);
    if (check.Overran())
        LogText(url + L" sent more than its signed size of " + std::to_wstring(digest.size) +
                L" bytes; the download was cut and dropped");
    else if (code == 0)
        LogText(url + L" does not match its signed size and SHA-256; dropped");
    return false;
}

bool UpdateWorkflow::FetchSignedPart(const std::wstring& url, const std::wstring& partPath,
                                     const std::wstring& shownPath, const SignedDigest& digest,
                                     int pieces) {
    if (_resourceHost.empty()) {
        LogText(L"no resource host; not downloading " + shownPath);
        return false;
    }
    SignedBodyCheck check(digest);
    ResumableDownload download;
    download.url = url;
    download.partPath = partPath;
    download.shownPath = shownPath;
    download.expectedKiB = KiBOf(digest.size);
    download.expectedSize = digest.size;
    download.check = &check;
    download.mirrors = &_cdn;
    download.pieces = pieces;
    const int code = _transfer.DownloadResumable(download);
    if (code == 0 && check.Matches())
        return true;
    if (code != 0)
        NoteWebPage(partPath);
    if (code == 0 || check.Overran()) {
        // Whole but not the signed bytes: nothing of it is worth continuing.
        NoteWebPage(partPath);
        platform::DeleteFile(partPath);
        if (check.Overran())
            LogText(url + L" sent more than its signed size of " + std::to_wstring(digest.size) +
                    L" bytes; the download was cut and dropped");
        else
            LogText(url + L" does not match its signed size and SHA-256; dropped");
    }
    return false;
}

bool UpdateWorkflow::AcceptSignedRelease() {
    _signed.accepted = false;
    _signed.filesVerified = false;
    if (_signed.key == ReleaseKeyState::Invalid)
        return RefuseRelease(L"the configured ReleaseKey is not a release key (base64 of 32 "
                             L"bytes, as varnoq-publish --new-key prints it)");
    if (_installDir.empty())
        return RefuseRelease(L"no installation folder");
    const std::wstring manifestPath = TempPath(_versionFile);
    SignedDigest manifestDigest;
    if (!_manifestFetched ||
        ComputeFileSha256(manifestPath, manifestDigest) != FileSha256Result::Computed)
        return RefuseRelease(L"the manifest could not be fetched");

    // The signature's address changes with the manifest's content, so no cache on the
    // way answers with the signature of another manifest. The one beside the manifest
    // changes with every publish: a publish between the two fetches (or one stopped
    // between its two renames) leaves it belonging to the other manifest. The release's
    // own copy in its folder on the same host never changes, and settles that case.
    const std::wstring signaturePath = manifestPath + L".sig";
    const std::wstring query = Sha256Text(manifestDigest.sha256);
    // From the host that answered for the manifest, first.
    const std::wstring host = _hosts.Empty() ? _config.ResourceHost : _hosts.Preferred();
    std::vector<std::wstring> signatureUrls{
        AppendVersionQuery(host + _versionFileName + L".sig", query)};
    if (const std::wstring folder = ReleaseFolderOf(manifestPath); !folder.empty())
        signatureUrls.push_back(
            AppendVersionQuery(host + folder + _versionFileName + L".sig", query));
    std::wstring problem;
    bool verified = false;
    for (const std::wstring& signatureUrl : signatureUrls) {
        BodySizeLimit limit(kMaxSignatureFileBytes);
        if (_transfer.DownloadFile(signatureUrl, signaturePath, &limit, &_hosts) != 0) {
            if (problem.empty())
                problem = L"the manifest's signature could not be fetched";
            continue;
        }
        verified =
            ManifestSignatureVerifies(manifestPath, signaturePath, _signed.publicKey, problem);
        if (verified)
            break;
        NoteWebPage(signaturePath);
    }
    if (!verified)
        return RefuseRelease(problem);
    KeyValueMap manifest;
    ReadKeyValueFile(manifestPath, manifest, L':');
    if (!ReadSignedManifest(manifest, _signed.manifest, problem))
        return RefuseRelease(L"the signed manifest has no valid " + problem + L" line");
    // Before the release is recorded: a number meant to lock launchers out never is.
    VerifiedReleaseContext context;
    context.now = ReleaseClockNow();
    context.hostDate = _transfer.LastAnswerDate();
    context.configuredMinimum = _config.MinimumRelease;
    if (const std::wstring refusal = RefusalOfVerifiedRelease(manifest, _signed.manifest, context);
        !refusal.empty()) {
        NoteFailure(refusal);
        return false;
    }

    int64_t accepted = ReadAcceptedRelease(_installDir);
    // A damaged record is no licence to go back: the floor is then the release of the
    // signed manifest installed last, and the record is written again.
    const bool recordDamaged = ReleaseRecordDamaged(_installDir);
    if (recordDamaged) {
        accepted = std::max(accepted, ReleaseNamedBy(_installDir + _versionFile));
        LogText(L"the release record is damaged; the floor is the installed manifest's release " +
                std::to_wstring(accepted));
    }
    const int64_t offered = _signed.manifest.release;
    if (offered < accepted)
        return RefuseRelease(L"it offers release " + std::to_wstring(offered) +
                             L", older than release " + std::to_wstring(accepted) +
                             L" already accepted here");
    if ((offered > accepted || recordDamaged) && !RecordAcceptedRelease(_installDir, offered))
        return RefuseRelease(L"the release number could not be recorded in the installation "
                             L"folder");

    // Both lists now, before anything is deleted or fetched.
    std::wstring launchVersion;
    if (const auto it = manifest.find(L"launchmd5"); it != manifest.end())
        launchVersion = it->second;
    const std::wstring launchListPath = TempPath(_launchListFile);
    if (!FetchSignedFile(AppendVersionQuery(_resourceHost + _launchListName, launchVersion),
                         launchListPath, _signed.manifest.launchList, false))
        return RefuseRelease(L"the list of game files does not match the signed release");
    const std::wstring& shaListName = _signed.manifest.sha256ListName;
    const std::wstring shaListPath = TempPath(shaListName);
    if (!FetchSignedFile(AppendVersionQuery(_resourceHost + shaListName,
                                            Sha256Text(_signed.manifest.sha256List.sha256)),
                         shaListPath, _signed.manifest.sha256List, false))
        return RefuseRelease(L"the SHA-256 list does not match the signed release");
    if (!ReadSignedFileList(shaListPath, _signed.files, problem))
        return RefuseRelease(L"the SHA-256 list has no valid line for " + problem);
    KeyValueMap launchList;
    if (ReadHostTextFile(launchListPath, launchList, L':', kLaunchListLimits) != HostTextRead::Read)
        return RefuseRelease(L"the list of game files cannot be read");
    // The two lists name the same files: the MD5 list decides what is fetched, the
    // SHA-256 list what is accepted.
    for (const auto& [path, md5] : launchList)
        if (!_signed.files.contains(path))
            return RefuseRelease(path + L" is in the launch list but not in the SHA-256 list");
    for (const auto& [path, digest] : _signed.files)
        if (!launchList.contains(path))
            return RefuseRelease(path + L" is in the SHA-256 list but not in the launch list");

    _signed.accepted = true;
    LogText(L"release " + std::to_wstring(offered) + L" authenticated");
    return true;
}

bool UpdateWorkflow::DownloadSignedQueuedFile(const std::wstring& path, const std::wstring& url,
                                              const std::wstring& localPath) {
    const auto it = _signed.files.find(path);
    const std::wstring staged = localPath + kStagedSuffix;
    if (it == _signed.files.end() || !FetchSignedPart(url, staged, localPath, it->second)) {
        // A full drive is no sign of tampering; the run tells it as what it is.
        NoteFailure(FirstFullDrive() ? L"a game file could not be written: " + path
                                     : L"a game file from the resource host does not match the "
                                       L"signed release and was not installed: " +
                                           path);
        return false;
    }
    if (const PartPut put = PutPartInPlace(staged, localPath); put != PartPut::Placed) {
        if (put == PartPut::InUse)
            NoteFileInUse(path, localPath);
        else
            NoteFailure(L"a game file could not be put in place: " + path);
        return false;
    }
    return true;
}

bool UpdateWorkflow::DownloadSignedPackage(const std::wstring& url,
                                           const std::wstring& archivePath) {
    if (FetchSignedPart(url, PackagePartPath(), archivePath, _signed.manifest.package,
                        _config.PackagePieces) &&
        PutPackageInPlace(PackagePartPath()))
        return true;
    NoteFailure(FirstFullDrive() ? L"the game package could not be written"
                                 : L"the game package from the resource host does not match the "
                                   L"signed release and was not unpacked");
    return false;
}

std::vector<std::wstring> UpdateWorkflow::VerifySignedFiles() {
    _signed.filesVerified = true;
    // Only a run that got everything it asked for deletes a file that does not match:
    // then it was damaged here, and the next start fetches it again. After a refusal
    // the previous installation stays as it was.
    const bool deleteMismatches = _runFailure.empty();
    std::vector<std::wstring> failing;
    for (const auto& [path, digest] : _signed.files) {
        if (SkipUnsafeEntry(path)) {
            // A record's name is reported as such (RefuseRecordEntries).
            if (!IsSafeLaunchPath(path))
                failing.push_back(path);
            continue;
        }
        const std::wstring localPath = _installDir + path;
        if (FileMatchesSignedDigest(localPath, digest))
            continue;
        failing.push_back(path);
        if (deleteMismatches)
            platform::DeleteFile(localPath);
    }
    return failing;
}
