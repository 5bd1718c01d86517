#pragma once
// Helpers shared by the file, registry and process calls of this layer: errno to
// Windows error codes, and the read-only rules that hold even for root.
#include "platform/Drives.h"

#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace platform::host {

// Windows codes used only inside the layer.
constexpr long kErrorGenFailure = 31;
constexpr long kErrorInvalidParameter = 87;
constexpr long kErrorInvalidHandle = 6;
constexpr long kErrorBadExeFormat = 193;
constexpr long kErrorFilenameTooLong = 206;
constexpr long kErrorDirectory = 267;

// Maps a Windows-form path (Paths.h); false with error 3 for a drive that does not exist.
bool MapToHost(const std::wstring& windowsPath, std::string& hostPath);

// What mapping a path found out about the entry it answers, so that the checks after it
// need not ask the system again: Found with the entry's lstat, or Missing in every
// spelling with the status of its folder (which is a folder); Unknown otherwise.
struct SeenEntry {
    enum State { Unknown, Found, Missing } state = Unknown;
    struct stat entry {};
    struct stat folder {};
};

// MapToHost, telling what it saw. listingFirst: the last name is looked for in its
// folder's kept listing before the system is asked for it, for a caller that has just
// found it missing as spelled or expects it to be missing (a file about to be made).
bool MapToHost(const std::wstring& windowsPath, std::string& hostPath, SeenEntry& seen,
               bool listingFirst = false);
std::string ToHostPathSeeing(const std::wstring& windowsPath, SeenEntry& seen, bool listingFirst);

// The host path as spelled, without looking up other spellings: cheaper when the
// caller tries it first and maps with MapToHost only when it does not exist.
std::string AsSpelledHostPath(const std::wstring& windowsPath);

// AsSpelledHostPath for many paths: the drive table is looked at once, when made, and
// the strings keep their rooms from path to path.
class AsSpelledMapper {
public:
    AsSpelledMapper();
    void Map(const std::wstring& windowsPath, std::string& hostPath);

private:
    std::shared_ptr<const std::vector<Drive>> m_table;
    std::string m_text;
};

// Records err as the thread's last error; ENOENT becomes 3 (path not found) when the
// parent folder of hostPath is missing too.
void SetErrorFromErrno(int err, const std::string& hostPath = std::string());
// The same, where the mapping saw the entry missing in a folder that exists: no look
// at the folder again.
void SetErrorFromErrno(int err, const std::string& hostPath, const SeenEntry& seen);

// The folder part of a host path ("." for a bare name, "/" for "/x").
std::string ParentOf(const std::string& hostPath);

// A file or folder is read-only when its owner lacks the write bit, whoever asks.
inline bool IsReadOnlyMode(mode_t mode) {
    return (mode & S_IWUSR) == 0;
}

// Whether new entries may be made in (or removed from) the folder; sets the last
// error (3 missing, 5 read-only) when not.
bool FolderAcceptsChanges(const std::string& hostFolder);
// The same for a folder whose status the caller holds.
bool FolderStatusAcceptsChanges(const struct stat& folder);

// Removes one entry (a file or a link) when its folder accepts changes; sets the last
// error when it cannot.
bool UnlinkEntry(const std::string& hostPath);

// The user's home folder: $HOME when absolute, else the password database, else "/".
std::string HomeFolder();

// A name folded for comparison without regard to case (UTF-8 in, UTF-8 out); text that
// is no valid UTF-8 is compared as it is.
std::string CaseFolded(const std::string& name);

// The entry of hostFolder ("" for the current folder) whose name equals name without
// regard to case, the first in byte order when several do, so the choice is the same on
// every call; folder is the folder's status as the caller found it. The names of the
// folders looked through are kept, and kept current whoever changes them.
bool FindEntryIgnoringCase(const std::string& hostFolder, const struct stat& folder,
                           const std::string& name, std::string& found);

// FindEntryIgnoringCase answered from the folder's kept listing only: Found (the
// exact spelling when it is there), Missing in every spelling, or Unknown where no
// listing can be kept (no notifications), when the caller asks the system instead.
enum class KeptAnswer { Found, Missing, Unknown };
KeptAnswer FindInKeptListing(const std::string& hostFolder, const struct stat& folder,
                             const std::string& name, std::string& found);

// Whether hostPath is the host root or the folder of a drive: such a folder stands for a
// drive root, which cannot be removed.
bool IsDriveRootFolder(const std::string& hostPath);

// The parent of hostPath opened by walking from the link-free folder (Files.h) without
// following a link, when hostPath lies below that folder (a relative path is taken from
// the current folder). Answers the parent's descriptor (the caller closes it) and the
// last part in name; -1 with errno set when a link, a non-folder or a missing folder is
// on the way; kNotBelowLinkFreeFolder when the rule does not apply to hostPath.
constexpr int kNotBelowLinkFreeFolder = -2;
int OpenLinkFreeParent(const std::string& hostPath, std::string& name);

// The parent of hostPath walked as OpenLinkFreeParent does, kept open for later calls
// (a few recent folders): folder receives a holder of the descriptor, which stays valid
// while the holder lives. kNotBelowLinkFreeFolder, -1 with errno, or 0.
int KeptLinkFreeParent(const std::string& hostPath, std::shared_ptr<const int>& folder,
                       std::string& name);
// Closes the kept folders: called when this layer removes or renames a folder, and when
// the rule changes.
void ForgetKeptFolders();

// open(2) of hostPath under the link-free rule: through the walked parent with
// O_NOFOLLOW when it applies, else as given. errno is set on failure.
int OpenHostPath(const std::string& hostPath, int flags, mode_t mode = 0);

// The same for an existing file (no O_CREAT), with the parent taken from the kept
// folders (KeptLinkFreeParent): one lookup of the last part instead of a walk from the
// link-free folder, for callers that open many files of a few folders.
int OpenKeptHostPath(const std::string& hostPath, int flags);

// The process's effective user, asked once: the programs never change identity, and
// asking costs a call for every file opened or looked up.
uid_t EffectiveUser();

// The process's file creation mask, read without changing it.
mode_t CurrentUmask();

} // namespace platform::host
