// Which keys may sign this run's release: the key statement at the resource host's top,
// trusted when it is signed by the root this installation holds (the configured root,
// or the newest one a statement handed on to), or when a chain of the host's earlier
// statements leads there from that root, each signed by the root before it and by the
// new root it names. The newest statement accepted is recorded beside the game: an
// older one is refused, and a newer one returns the release floor to the one it names,
// so that a release number pushed up by a stolen release key stops locking players out
// once the operator has replaced that key.
#include "update/signed/ReleaseKeyChoice.h"

#include "platform/Sha256.h"
#include "sys/Log.h"
#include "sys/UtcTime.h"
#include "update/manifest/FreshQuery.h"
#include "update/records/KeyRecord.h"
#include "update/records/ReleaseRecord.h"
#include "update/signed/KeyStatement.h"
#include "update/signed/ReleaseClock.h"
#include "update/signed/SignedDigest.h"

namespace {

// The chain a launcher walks to reach the current statement from the one it accepted
// last: longer than this, the host is more likely serving an endless chain than the
// operator having made so many statements while this installation was not started.
constexpr int64_t kMaxKeyChainSteps = 32;

struct HostStatement {
    std::string bytes;
    std::string signatures;
    KeyStatement statement;
};

// Why next may not follow a statement whose root is root; empty when it may.
std::wstring StepProblem(const HostStatement& next, const ReleasePublicKey& root) {
    if (!SignedByKey(next.bytes, next.signatures, root))
        return L"it is not signed by the root key this launcher trusts";
    if (!SameKey(next.statement.root, root) &&
        !SignedByKey(next.bytes, next.signatures, next.statement.root))
        return L"it names a new root key that did not sign it";
    return L"";
}

std::wstring VersionText(int64_t version) {
    return L"version " + std::to_wstring(version);
}

} // namespace

bool ChooseReleaseKeysFrom(const KeyFileFetch& fetch, const KeyChainPlace& place,
                           ReleaseKeyChoice& choice, std::wstring& problem) {
    const ReleasePublicKey& anchor = place.anchor;
    KeyRecord record;
    const KeyRecordRead recordRead =
        place.installDir.empty() ? KeyRecordRead::Missing : ReadKeyRecord(place.installDir, record);
    if (recordRead == KeyRecordRead::Damaged)
        LogText(L"the record of the accepted key statement is damaged; the statements are "
                L"checked from the configured key");
    if (recordRead == KeyRecordRead::Read && !SameKey(record.anchor, anchor))
        LogText(L"the record of the accepted key statement belongs to another configured key; "
                L"the statements are checked from the configured key");
    if (recordRead != KeyRecordRead::Read || !SameKey(record.anchor, anchor)) {
        record = KeyRecord();
        record.anchor = anchor;
        record.root = anchor;
    }

    // Statement first, then its signatures: the signature file's address changes with
    // the statement's bytes, so no cache answers with the signatures of another one.
    HostStatement current;
    if (!fetch(kKeyStatementName, FreshQuery(), kMaxKeyStatementBytes, current.bytes)) {
        if (record.version > 0) {
            problem = std::wstring(L"the key statement ") + kKeyStatementName +
                      L" could not be fetched, and this installation accepted its " +
                      VersionText(record.version);
            return false;
        }
        // A site that never had a statement: the configured key signs releases itself.
        LogText(std::wstring(L"no key statement on the resource host: the release must be "
                             L"signed with the configured ") +
                place.keySetting);
        choice.keys = {anchor};
        choice.keysName = L"the release key";
        return true;
    }
    std::wstring why;
    if (!ParseKeyStatement(current.bytes, current.statement, why)) {
        problem = L"the key statement is not valid: " + why;
        return false;
    }
    uint8_t digest[platform::kSha256Size];
    {
        platform::Sha256Stream sha;
        sha.Update(current.bytes.data(), current.bytes.size());
        sha.Finish(digest);
    }
    const std::wstring version = std::to_wstring(current.statement.version);
    const std::wstring ownCopy = std::wstring(kKeyStatementFolder) + version + L".txt.sig";
    // The copy in the statements' folder settles a rotation caught between its renames.
    const std::wstring sigQuery = L"?v=" + Sha256Text(digest);
    if (!fetch(std::wstring(kKeyStatementName) + L".sig", sigQuery, kMaxKeySignaturesBytes,
               current.signatures) ||
        !SignedByKey(current.bytes, current.signatures, current.statement.root)) {
        std::string own;
        if (fetch(ownCopy, sigQuery, kMaxKeySignaturesBytes, own))
            current.signatures = own;
        else if (current.signatures.empty()) {
            problem = L"the key statement's signature could not be fetched";
            return false;
        }
    }

    const int64_t offered = current.statement.version;
    if (offered < record.version) {
        problem = L"the key statement offers " + VersionText(offered) + L", older than " +
                  VersionText(record.version) + L" already accepted here";
        return false;
    }
    ReleasePublicKey root = record.root;
    if (!SignedByKey(current.bytes, current.signatures, root)) {
        // Signed by a root this installation does not hold yet: the host's earlier
        // statements must lead there, each one signed by the root before it.
        if (offered - record.version > kMaxKeyChainSteps) {
            problem = L"the chain of key statements from " + VersionText(record.version) + L" to " +
                      VersionText(offered) + L" is longer than " +
                      std::to_wstring(kMaxKeyChainSteps) +
                      L" steps; give this launcher the current root key (ReleaseRootKey=)";
            return false;
        }
        for (int64_t step = record.version + 1; step < offered; ++step) {
            const std::wstring name = std::wstring(kKeyStatementFolder) + std::to_wstring(step);
            HostStatement earlier;
            if (!fetch(name + L".txt", L"", kMaxKeyStatementBytes, earlier.bytes) ||
                !fetch(name + L".txt.sig", L"", kMaxKeySignaturesBytes, earlier.signatures)) {
                problem = L"the chain of key statements breaks at " + VersionText(step) +
                          L": it could not be fetched";
                return false;
            }
            if (!ParseKeyStatement(earlier.bytes, earlier.statement, why))
                why = L"it is not valid: " + why;
            else if (earlier.statement.version != step)
                why = L"it names " + VersionText(earlier.statement.version);
            else
                why = StepProblem(earlier, root);
            if (!why.empty()) {
                problem =
                    L"the chain of key statements breaks at " + VersionText(step) + L": " + why;
                return false;
            }
            root = earlier.statement.root;
        }
    }
    if (why = StepProblem(current, root); !why.empty()) {
        problem = L"the key statement (" + VersionText(offered) + L") is refused: " + why;
        return false;
    }
    // Judged by the clock a release's expiry is judged by, and as it is: the expiry is
    // the first second refused.
    if (current.statement.expires <= ReleaseClockNow()) {
        problem = L"the key statement (" + VersionText(offered) + L") expired on " +
                  UtcTimeText(current.statement.expires) +
                  L"; the operator's host may be stale or hijacked";
        return false;
    }

    if (offered > record.version && place.recordAccepted && !place.installDir.empty()) {
        // The floor first: a run stopped between the two lowers it again next time.
        const int64_t floor = current.statement.releaseFloor;
        const int64_t accepted = ReadAcceptedRelease(place.installDir);
        if (floor > 0 && accepted > floor) {
            if (!RecordAcceptedRelease(place.installDir, floor)) {
                problem = L"the release number could not be recorded in the installation folder";
                return false;
            }
            LogText(L"key statement " + version + L" returns the release floor from " +
                    std::to_wstring(accepted) + L" to " + std::to_wstring(floor));
        }
        KeyRecord accepting;
        accepting.anchor = anchor;
        accepting.version = offered;
        accepting.root = current.statement.root;
        if (!WriteKeyRecord(place.installDir, accepting)) {
            problem = L"the key statement could not be recorded in the installation folder";
            return false;
        }
    }
    choice.keys = current.statement.releaseKeys;
    choice.keysName =
        (current.statement.releaseKeys.size() == 1 ? L"the release key named by key statement "
                                                   : L"any release key named by key statement ") +
        version;
    LogText(L"key statement " + version + L" accepted");
    return true;
}
