#include "update/UpdateWorkflow.h"

#include "platform/Files.h"
#include "update/FileMd5.h"
#include "update/HostTextFile.h"
#include "update/LaunchListEntry.h"
#include "update/ListFileLookUps.h"
#include "update/ListTextHash.h"

#include <algorithm>
#include <map>
#include <thread>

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
    struct Checked {
        FileMd5Result result = FileMd5Result::NotOpened;
        bool matches = false; // the digest equals the list's MD5 text
    };
    std::map<std::wstring, Failure> failing;
    std::vector<uint64_t> checked;
    struct Scratch {
        std::vector<ListFileEntry<Checked>*> looked;
        std::vector<std::wstring> paths;
        std::vector<FileMd5Answer> answers;
    };
    // lookMany runs on the calling thread and the pass's one worker.
    Scratch scratches[2];
    const std::thread::id caller = std::this_thread::get_id();
    const HostTextRead read =
        listPath.empty()
            ? HostTextRead::NotOpened
            : LookUpListFilesInBatches<Checked>(
                  listPath, kLaunchListLimits,
                  [this](const std::wstring& path, const std::wstring&) {
                      return !SkipUnsafeEntry(path) && !_failedFetches.contains(path);
                  },
                  [this, &scratches, caller](std::span<ListFileEntry<Checked>> entries) {
                      // The files of a run of entries are read in batches (FileMd5.h),
                      // and their digests compared here, on either thread. Each of the
                      // two threads has its scratch, kept for the pass, so that the
                      // strings keep their room (thread_local ones crashed the Windows
                      // build under Wine when the thread ended).
                      Scratch& scratch = scratches[std::this_thread::get_id() == caller ? 0 : 1];
                      std::vector<ListFileEntry<Checked>*>& looked = scratch.looked;
                      std::vector<std::wstring>& paths = scratch.paths;
                      std::vector<FileMd5Answer>& answers = scratch.answers;
                      LookedPaths(_installDir, entries, looked, paths);
                      ComputeFileMd5s(paths, answers);
                      for (size_t i = 0; i < looked.size(); ++i) {
                          looked[i]->answer.result = answers[i].result;
                          looked[i]->answer.matches =
                              answers[i].result == FileMd5Result::Computed &&
                              Md5TextMatches(looked[i]->md5, answers[i].hexDigest);
                      }
                  },
                  [&](std::wstring&& path, std::wstring&&, bool looked, Checked&& answer) {
                      failing.erase(path);
                      if (!IsSafeLaunchPath(path))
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
