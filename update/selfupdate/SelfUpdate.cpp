/*
 * Replaces the running launcher's program file with a newer one named by a signed manifest, and
 * starts it. UpdateLauncher settles which keys count, verifies the manifest with them, reads the
 * offer, fetches the files under part names, asks the new program for its version and then moves
 * the files into place. Nothing the manifest says is used before its signature verifies, and no
 * file in use is replaced before every part has been checked. The old program waits under its
 * set-aside name until RemoveReplacedLauncher deletes it at a later start.
 */
#include "update/selfupdate/SelfUpdate.h"

#include "net/BodyCheck.h"
#include "net/HttpDownloader.h"
#include "net/WebPageAnswer.h"
#include "platform/ErrorCodes.h"
#include "platform/ErrorText.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/SelfReplace.h"
#include "platform/Text.h"
#include "sys/AppMessageBox.h"
#include "sys/FileHelpers.h"
#include "sys/Log.h"
#include "update/digests/FileSha256.h"
#include "update/selfupdate/LauncherOffer.h"
#include "update/signed/ManifestSignature.h"
#include "update/signed/ReleaseClock.h"
#include "update/signed/ReleaseKeyChoice.h"
#include "update/signed/SignedBodyCheck.h"
#include "update/signed/SignedReleaseState.h"
#include "update/signed/SmallFile.h"
#include "update/signed/VerifiedReleaseChecks.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// Bounds of what a start waits for before the launcher shows.
constexpr long kManifestSeconds = 20;
// Passed to the transfer for each file separately, not shared by the whole offer.
constexpr long kFileSeconds = 120;
constexpr uint32_t kVersionAnswerMs = 20000;
constexpr uint32_t kSetAsideGoneMs = 5000;

// A test stops the launcher at a step of the swap (VARNOQ_SELF_UPDATE_STOP_AFTER).
void StepDone(const char* step) {
    // Without the variable this does nothing. The steps named below are "fetched" (all parts
    // checked, nothing replaced), "aside" (old program set aside) and "swapped" (new program in
    // place but not started).
    const char* wanted = std::getenv("VARNOQ_SELF_UPDATE_STOP_AFTER");
    if (wanted && std::strcmp(wanted, step) == 0)
        platform::StopOwnProcess();
}

// Returns Failed so that a caller can log and leave in one statement. It cleans nothing up: once
// parts may exist, the caller runs RemoveParts first.
SelfUpdateOutcome Fail(const std::wstring& why) {
    LogText(L"the launcher did not update itself: " + why +
            L"; this launcher runs on and tries again at the next start");
    return SelfUpdateOutcome::Failed;
}

// The result has no trailing backslash, so callers add one: "C:\G\play.exe" gives "C:\G". A bare
// file name gives ".", the current folder.
std::wstring FolderOf(const std::wstring& path) {
    const size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

// Keeps the configured order, which is the order the hosts are tried in, and skips empty entries:
// "a/;;b/" gives "a/" and "b/". Callers append file names directly, so the slash has to come with
// the host.
std::vector<std::wstring> HostsOf(const std::wstring& setting) {
    std::vector<std::wstring> hosts;
    for (size_t start = 0; start <= setting.size();) {
        const size_t end = std::min(setting.find(L';', start), setting.size());
        if (end > start)
            hosts.push_back(setting.substr(start, end - start));
        start = end + 1;
    }
    return hosts;
}

// One key file from the first host that has it, within the start's time bounds.
bool FetchKeyFileQuietly(HttpDownloader& transfer, const SelfUpdateRequest& request,
                         const std::wstring& name, const std::wstring& query, uint64_t limit,
                         std::string& bytes) {
    // A name such as "varnoq-keys/3.txt" has a folder in it; as "varnoq-keys-3.txt" it lands
    // directly in the temporary folder, with no subfolder to create.
    std::wstring tempName = name;
    std::replace(tempName.begin(), tempName.end(), L'/', L'-');
    const std::wstring path = GetTempDirectory() + L"\\varnoq-launcher-" + tempName;
    for (const std::wstring& host : HostsOf(request.resourceHost)) {
        // A new limit for each host, so what one host sent does not count against the next.
        BodySizeLimit bodyLimit(limit);
        if (transfer.DownloadQuietly(host + name + query, path, &bodyLimit, kManifestSeconds) != 0)
            continue;
        // A 404's page or a portal's answer is no key file.
        const bool read = !FileLooksLikeWebPage(path) && ReadSmallFile(path, limit, bytes);
        // Deleted whether or not it could be read, because the content is already in bytes and the
        // next host writes to the same path.
        platform::DeleteFile(path);
        if (read)
            return true;
    }
    return false;
}

// The keys the launcher's manifest must be signed with: the key statement's, walked
// exactly as the game update walks it, from the record beside the game when its folder
// is known. Only the game update, which holds the installation's lock, writes that
// record; this start reads it so that an older statement is refused here too.
bool ChooseLauncherReleaseKeys(HttpDownloader& transfer, const SelfUpdateRequest& request,
                               const SignedReleaseState& key, ReleaseKeyChoice& choice,
                               std::wstring& problem) {
    KeyChainPlace place;
    place.anchor = key.publicKey;
    place.keySetting = key.keySetting;
    place.installDir = request.installDir;
    place.recordAccepted = false;
    // The callback holds references to this call's arguments, so it must not be kept after
    // ChooseReleaseKeysFrom returns.
    const KeyFileFetch fetch = [&](const std::wstring& name, const std::wstring& query,
                                   uint64_t limit, std::string& bytes) {
        return FetchKeyFileQuietly(transfer, request, name, query, limit, bytes);
    };
    return ChooseReleaseKeysFrom(fetch, place, choice, problem);
}

// The manifest from the first host whose copy verifies with the chosen keys, into path.
bool FetchVerifiedManifest(HttpDownloader& transfer, const SelfUpdateRequest& request,
                           const ReleaseKeyChoice& keys, const std::wstring& path,
                           std::wstring& problem) {
    // This reason stands only if no host gets as far as the signature. After that, problem tells
    // of a later failure, and a host that merely does not answer leaves the earlier reason in
    // place.
    problem = L"no resource host answered for the manifest";
    for (const std::wstring& host : HostsOf(request.resourceHost)) {
        BodySizeLimit manifestLimit(kMaxSignedManifestBytes);
        if (transfer.DownloadQuietly(host + request.versionFileName, path, &manifestLimit,
                                     kManifestSeconds) != 0)
            continue;
        SignedDigest digest;
        if (ComputeFileSha256(path, digest) != FileSha256Result::Computed)
            continue;
        BodySizeLimit signatureLimit(kMaxSignatureFileBytes);
        const std::wstring signaturePath = path + L".sig";
        // The signature's address is built with the digest of the manifest just fetched, which
        // ties the request to this copy: hosts, or two moments on one host, may serve different
        // manifests.
        const std::wstring signatureUrl =
            AppendVersionQuery(host + request.versionFileName + L".sig", Sha256Text(digest.sha256));
        if (transfer.DownloadQuietly(signatureUrl, signaturePath, &signatureLimit,
                                     kManifestSeconds) != 0) {
            problem = L"the manifest's signature could not be fetched";
            continue;
        }
        const bool verified =
            ManifestSignatureVerifies(path, signaturePath, keys.keys, keys.keysName, problem);
        // The signature has done its work either way. The manifest stays on success, since the
        // caller still has to read it, and is deleted below when no host's copy verified.
        platform::DeleteFile(signaturePath);
        if (verified)
            return true;
    }
    platform::DeleteFile(path);
    return false;
}

// The launcher's folder cannot be written (an install under Program Files): said once
// per folder and offered version, then only logged.
void SayFolderNotWritable(const std::wstring& folder, int64_t version) {
    const std::wstring record = GetTempDirectory() + L"\\varnoq-launcher-unwritable.txt";
    const std::wstring text = folder + L"|" + std::to_wstring(version);
    KeyValueMap said;
    // The separator is '|' because a Windows path can contain ':' after its drive letter but never
    // '|'. A line reads like "C:\G|8", and an offer of version 9 no longer equals it, so the
    // player is told again.
    ReadKeyValueFile(record, said, L'|');
    if (const auto it = said.find(folder);
        it != said.end() && it->second == std::to_wstring(version))
        return;
    AppMessageBoxOk(L"A newer launcher (version " + std::to_wstring(version) +
                    L") is ready, but this launcher's folder " + folder +
                    L" cannot be written, so it cannot update itself. The game is updated and "
                    L"starts as before. To get the new launcher, install the launcher in a "
                    L"folder you can write, or start it once with the rights to write there.");
    // If the record cannot be opened, the message simply appears again at the next start.
    if (platform::FileStream out = platform::OpenFile(record, "wb"))
        std::fputs(platform::ToUtf8(text + L"\n").c_str(), out.get());
}

// The first offered file takes the running program's own name, not the one in the manifest: for
// "play.exe" its part is "play.exe.varnoq-part" whatever the offer calls it. The download and swap
// below follow the same rule, and the names must agree or parts would be left behind. Parts not
// yet fetched or already moved are simply not there to delete.
void RemoveParts(const LauncherOffer& offer, const std::wstring& program) {
    const std::wstring folder = FolderOf(program);
    for (size_t i = 0; i < offer.files.size(); ++i)
        platform::DeleteFile(PartName(i == 0 ? program : folder + L"\\" + offer.files[i].name));
}

} // namespace

// The suffix goes after the full path, so the old program stays in its own folder and can be moved
// back by a rename.
std::wstring SetAsideName(const std::wstring& program) {
    return program + L".varnoq-old";
}

std::wstring PartName(const std::wstring& file) {
    return file + L".varnoq-part";
}

// Tries at once and then every 100 ms, so a file that stays locked holds the start up for about
// five seconds. When there is nothing to remove it returns without waiting.
void RemoveReplacedLauncher(const std::wstring& program) {
    const std::wstring aside = SetAsideName(program);
    if (platform::IsKnownMissing(aside))
        return;
    // The launcher that started this one may not have ended yet: Windows keeps its
    // file until it has.
    for (uint32_t waited = 0; !platform::DeleteFile(aside) && !platform::IsKnownMissing(aside);
         waited += 100) {
        if (waited >= kSetAsideGoneMs) {
            LogText(L"the launcher set aside, " + aside +
                    L", cannot be removed yet; the next start removes it");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    LogText(L"removed the launcher set aside, " + aside);
}

// On Restarted the caller must end this process, because the new launcher is already running.
// After any other outcome it carries on as the launcher.
SelfUpdateOutcome UpdateLauncher(const SelfUpdateRequest& request) {
    const SignedReleaseState key =
        SignedReleaseStateFor(request.releaseRootKey, request.releaseKey);
    // Checked before any transfer is made, so without a valid key nothing is asked of the hosts.
    if (key.key != ReleaseKeyState::Valid) {
        LogText(L"no release key: the launcher does not update itself");
        return SelfUpdateOutcome::Off;
    }
    HttpDownloader transfer;
    const std::wstring manifestPath = GetTempDirectory() + L"\\varnoq-launcher-manifest.txt";
    std::wstring problem;
    ReleaseKeyChoice keys;
    if (!ChooseLauncherReleaseKeys(transfer, request, key, keys, problem))
        return Fail(problem);
    if (!FetchVerifiedManifest(transfer, request, keys, manifestPath, problem))
        return Fail(L"the manifest did not verify (" + problem + L")");
    KeyValueMap manifest;
    ReadKeyValueFile(manifestPath, manifest, L':');
    // From here on the values in memory are used, so a later change to the temporary file could
    // not alter what was verified.
    platform::DeleteFile(manifestPath);
    // An expired or out-of-bounds release offers nothing: a replayed old manifest must not
    // bring back the launcher it named.
    SignedManifest release;
    if (!ReadSignedManifest(manifest, release, problem))
        return Fail(L"the signed manifest has no valid " + problem + L" line");
    VerifiedReleaseContext context;
    context.now = ReleaseClockNow();
    // This is the date of the transfer's latest answer, so it is read before the launcher files
    // are downloaded through the same object.
    context.hostDate = transfer.LastAnswerDate();
    context.configuredMinimum = request.minimumRelease;
    // An empty text means that the release is accepted; anything else is the reason to log.
    if (const std::wstring refusal = RefusalOfVerifiedRelease(manifest, release, context);
        !refusal.empty())
        return Fail(refusal);
    LauncherOffer offer;
    switch (ReadLauncherOffer(manifest, platform::LauncherPlatformName(), offer, problem)) {
    case LauncherOfferRead::None:
        return SelfUpdateOutcome::Current;
    case LauncherOfferRead::Malformed:
        return Fail(L"the signed manifest's " + problem + L" line is not valid");
    case LauncherOfferRead::Offered:
        break;
    }
    // An equal version is kept too: launcher 7 ignores offers of 7 and 6 and takes 8. Without this
    // an older offer would replace a newer launcher.
    if (offer.version <= request.ownVersion) {
        LogText(L"the resource host offers launcher " + std::to_wstring(offer.version) +
                L"; this is launcher " + std::to_wstring(request.ownVersion) + L", which it keeps");
        return SelfUpdateOutcome::Current;
    }
    std::wstring cdn;
    if (const auto it = manifest.find(L"cdn"); it != manifest.end())
        cdn = it->second;
    // The file addresses below are made by appending "launcher/" directly, so the folder must end
    // in a slash. The empty test comes first because back() may not be called on an empty string.
    if (cdn.empty() || cdn.back() != L'/')
        return Fail(L"the signed manifest names no release folder (cdn)");
    LogText(L"the resource host offers launcher " + std::to_wstring(offer.version) +
            L"; this is launcher " + std::to_wstring(request.ownVersion) + L": updating it");

    // Every file whole and checked beside its place before anything is replaced.
    const std::wstring folder = FolderOf(request.program);
    for (size_t i = 0; i < offer.files.size(); ++i) {
        const LauncherOfferFile& file = offer.files[i];
        const std::wstring part = PartName(i == 0 ? request.program : folder + L"\\" + file.name);
        const std::wstring url =
            cdn + L"launcher/" + platform::LauncherPlatformName() + L"/" + file.name;
        // A folder that takes no file is told apart from a host that fails.
        platform::FileStream probe = platform::OpenFile(part, "wb");
        if (!probe) {
            // Read before RemoveParts, whose deletions can overwrite the last error. The failures
            // further down keep the same order.
            const long error = platform::GetLastError();
            RemoveParts(offer, request.program);
            if (error == platform::kErrorAccessDenied)
                SayFolderNotWritable(folder, offer.version);
            return Fail(L"the launcher's folder " + folder + L" cannot be written (" +
                        platform::ErrorText(error) + L")");
        }
        // Closes the empty probe file before the transfer opens the same path to write the body.
        probe.reset();
        SignedBodyCheck check(file.digest);
        const int code = transfer.DownloadQuietly(url, part, &check, kFileSeconds);
        // Both tests are needed: a transfer can end without an error and still have delivered
        // other bytes than the signed ones. One bad file drops the parts of all files, so a
        // partial set is never installed.
        if (code != 0 || !check.Matches()) {
            RemoveParts(offer, request.program);
            if (code == 0 || code == kTransferBodyRefused)
                return Fail(L"the new launcher's " + file.name +
                            L" does not match its signed size and SHA-256");
            if (code == kTransferWriteError)
                return Fail(L"the new launcher's " + file.name + L" could not be written in " +
                            folder + L" (no room on its drive?)");
            return Fail(L"the new launcher's " + file.name + L" could not be fetched (error " +
                        std::to_wstring(code) + L")");
        }
    }
    StepDone("fetched");

    // The new program must start here and be the version offered: one that cannot, or
    // that would offer itself again, is never put in place.
    const std::wstring programPart = PartName(request.program);
    std::string answer;
    uint32_t exitCode = 0;
    const platform::ProgramRun run =
        platform::MakeProgramRunnable(programPart)
            ? platform::RunProgramForOutput(programPart, {"--version"}, kVersionAnswerMs, answer,
                                            exitCode)
            : platform::ProgramRun::DidNotStart;
    // An answer with no launcher version reads as 0, and an offered version is at least 1, so such
    // an answer can never match.
    if (run != platform::ProgramRun::Ended || exitCode != 0 ||
        LauncherVersionOfLine(answer) != offer.version) {
        RemoveParts(offer, request.program);
        return Fail(run == platform::ProgramRun::DidNotStart
                        ? L"the new launcher does not start here"
                    : run == platform::ProgramRun::TimedOut
                        ? L"the new launcher did not answer --version within " +
                              std::to_wstring(kVersionAnswerMs / 1000) + L" seconds"
                        : L"the new launcher says it is launcher " +
                              std::to_wstring(LauncherVersionOfLine(answer)) +
                              L", not the offered " + std::to_wstring(offer.version));
    }

    // The files beside the program first, then the program itself.
    for (size_t i = 1; i < offer.files.size(); ++i) {
        const std::wstring target = folder + L"\\" + offer.files[i].name;
        // The running program still has its name here, so a failure leaves a program to start next
        // time.
        if (!platform::MoveFileReplacing(PartName(target), target)) {
            const std::wstring error = platform::ErrorText(platform::GetLastError());
            RemoveParts(offer, request.program);
            return Fail(L"the new launcher's " + offer.files[i].name +
                        L" could not be put in place (" + error + L")");
        }
    }
    const std::wstring aside = SetAsideName(request.program);
    // Windows does not let a running program's file be overwritten but does let it be renamed, so
    // the old one gives up its name before the new one takes it.
    if (!platform::SetRunningProgramAside(request.program, aside)) {
        const std::wstring error = platform::ErrorText(platform::GetLastError());
        RemoveParts(offer, request.program);
        return Fail(L"this launcher could not be set aside (" + error + L")");
    }
    StepDone("aside");
    if (!platform::MoveFileReplacing(programPart, request.program)) {
        const std::wstring error = platform::ErrorText(platform::GetLastError());
        // The old program goes back under its name first, since the next start depends on it;
        // clearing the parts can wait. The error was saved above because this move may change it.
        platform::MoveFileReplacing(aside, request.program);
        RemoveParts(offer, request.program);
        return Fail(L"the new launcher could not be moved to " + request.program + L" (" + error +
                    L")");
    }
    StepDone("swapped");
    // The path is the same as before, but the new program now stands there. It gets the original
    // arguments and folder, so the player's start continues as asked.
    if (!platform::StartProgramWithArguments(request.program, request.arguments, request.workDir)) {
        const std::wstring error = platform::ErrorText(platform::GetLastError());
        // The old launcher back under its name: it runs on, and is there next time.
        if (!platform::MoveFileReplacing(aside, request.program))
            LogText(L"the launcher set aside could not be put back: " + aside);
        return Fail(L"the new launcher did not start (" + error + L"); the old one is back");
    }
    LogText(L"launcher " + std::to_wstring(offer.version) +
            L" installed and started with the same arguments; this one ends");
    // The set-aside file is left in place, because this process is still running from it.
    return SelfUpdateOutcome::Restarted;
}
