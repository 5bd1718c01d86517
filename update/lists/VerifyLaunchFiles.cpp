#include "update/UpdateWorkflow.h"

#include "platform/Files.h"
#include "update/lists/LaunchFileChecks.h"
#include "update/lists/LaunchListEntry.h"
#include "update/lists/ListTextHash.h"
#include "update/manifest/HostTextFile.h"

#include <algorithm>
#include <functional>
#include <map>

std::vector<std::wstring> UpdateWorkflow::VerifyLaunchFiles(const std::wstring& listPath) {
    // A signed release is checked against its SHA-256 list instead, which names the
    // same files (an authenticated MD5 list adds nothing).
    if (_signed.accepted)
        return VerifySignedFiles();
    // The list is streamed. A path named again on a later line is checked again and the
    // later answer counts, so nothing is deleted before the whole list was read.
    // The files are looked at on two threads (ListFileLookUps.h); the answers are taken
    // in file order.
    enum class Failure { Absent, Delete };
    std::map<std::wstring, Failure> failing;
    std::vector<uint64_t> checked;
    LaunchFileChecker checker(_installDir);
    const HostTextRead read =
        listPath.empty()
            ? HostTextRead::NotOpened
            : LookUpListFilesInBatches<LaunchFileCheck>(
                  listPath, kLaunchListLimits,
                  [this](const std::wstring& path, const std::wstring&) {
                      return !SkipUnsafeEntry(path) && !_failedFetches.contains(path);
                  },
                  std::ref(checker),
                  [&](std::wstring&& path, std::wstring&&, bool looked, LaunchFileCheck&& answer) {
                      failing.erase(path);
                      if (!IsInstallablePath(path))
                          return;
                      checked.push_back(ListTextHash(path));
                      // A file whose fetch failed keeps its installed copy: it is the
                      // old version, not a damaged one.
                      if (!looked) {
                          failing.emplace(std::move(path), Failure::Absent);
                          return;
                      }
                      switch (answer.result) {
                      case FileMd5Result::NotOpened:
                          // Already counts as missing on the next start.
                          failing.emplace(std::move(path), Failure::Absent);
                          break;
                      case FileMd5Result::ReadFailed:
                          failing.emplace(std::move(path), Failure::Delete);
                          break;
                      case FileMd5Result::Computed:
                          if (!answer.matches)
                              failing.emplace(std::move(path), Failure::Delete);
                          break;
                      }
                  });
    // An unreadable list or one beyond the limits names nothing to check.
    if (read != HostTextRead::Read)
        return {};
    std::vector<std::wstring> paths;
    paths.reserve(failing.size());
    for (auto& [path, failure] : failing) {
        if (failure == Failure::Delete)
            platform::DeleteFile(_installDir + path);
        paths.push_back(path);
    }
    std::sort(checked.begin(), checked.end());
    _verifiedFiles =
        static_cast<size_t>(std::unique(checked.begin(), checked.end()) - checked.begin());
    return paths;
}
