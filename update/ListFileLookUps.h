#pragma once
// A pass over the files a launch list names, with the look at each file shared between
// two threads. The list is read on the calling thread and handed over in batches; the
// files of a batch are looked at by the calling thread and one worker, each taking one
// half; the answers are then taken on the calling thread in file order. A pass decides
// exactly what a pass one entry at a time decides: admit and take run in file order on
// the calling thread, and only look runs on the worker.
//
// A list of millions of files spends most of its time in the system call that looks at
// each file; a machine with two cores does two at a time.
#include "platform/Thread.h"
#include "update/HostTextFile.h"

#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace listlookups {

// Entries handed over at once: large enough that starting the worker costs little
// against the look-ups (a few microseconds each), small enough to hold a few MB.
inline constexpr size_t kBatchEntries = 8192;
// A batch this small is looked at on the calling thread alone.
inline constexpr size_t kSharedFrom = 256;

} // namespace listlookups

// One entry of a list on its way through a pass: look fills answer when looked is set.
template <typename Answer> struct ListFileEntry {
    std::wstring path;
    std::wstring md5;
    bool looked = false;
    Answer answer{};
};

// The full paths of the entries of a run that are looked at, and those entries, in order.
template <typename Answer>
std::vector<std::wstring> LookedPaths(const std::wstring& installDir,
                                      std::span<ListFileEntry<Answer>> entries,
                                      std::vector<ListFileEntry<Answer>*>& looked) {
    std::vector<std::wstring> paths;
    paths.reserve(entries.size());
    looked.clear();
    looked.reserve(entries.size());
    for (ListFileEntry<Answer>& entry : entries)
        if (entry.looked) {
            paths.push_back(installDir + entry.path);
            looked.push_back(&entry);
        }
    return paths;
}

// admit(path, md5): on the calling thread, in file order; whether the file is looked at.
// lookMany(entries): on either thread, for a run of entries of a batch; it fills the
// answer of each entry that is looked at, and must be safe to call from two threads at
// once. take(path, md5, looked, answer): on the calling thread, in file order; answer
// is a default Answer when the entry was not looked at. Answers what
// ForEachHostTextEntry answers for the list; the entries read before a limit was passed
// are still taken.
template <typename Answer>
HostTextRead LookUpListFilesInBatches(
    const std::wstring& listPath, const HostTextLimits& limits,
    const std::function<bool(const std::wstring& path, const std::wstring& md5)>& admit,
    const std::function<void(std::span<ListFileEntry<Answer>> entries)>& lookMany,
    const std::function<void(std::wstring&& path, std::wstring&& md5, bool looked,
                             Answer&& answer)>& take) {
    using Item = ListFileEntry<Answer>;
    std::vector<Item> batch;
    batch.reserve(listlookups::kBatchEntries);
    const auto lookAt = [&batch, &lookMany](size_t from, size_t to) {
        lookMany(std::span<Item>(batch.data() + from, to - from));
    };
    const auto flush = [&] {
        const size_t count = batch.size();
        const size_t half = count / 2;
        bool shared = false;
        {
            platform::WorkerThread worker;
            if (count >= listlookups::kSharedFrom)
                shared = worker.Create(
                    [&lookAt, half, count] {
                        lookAt(half, count);
                        return 0u;
                    },
                    false);
            lookAt(0, shared ? half : count);
            if (shared)
                worker.Wait();
        }
        for (Item& item : batch)
            take(std::move(item.path), std::move(item.md5), item.looked, std::move(item.answer));
        batch.clear();
    };
    const HostTextRead read = ForEachHostTextEntry(
        listPath, L':', limits, [&](std::wstring&& path, std::wstring&& md5, uint32_t) {
            const bool looked = admit(path, md5);
            batch.push_back(Item{std::move(path), std::move(md5), looked, Answer{}});
            if (batch.size() >= listlookups::kBatchEntries)
                flush();
        });
    flush();
    return read;
}

// The same with look(path, md5) answering one entry at a time.
template <typename Answer>
HostTextRead LookUpListFiles(
    const std::wstring& listPath, const HostTextLimits& limits,
    const std::function<bool(const std::wstring& path, const std::wstring& md5)>& admit,
    const std::function<Answer(const std::wstring& path, const std::wstring& md5)>& look,
    const std::function<void(std::wstring&& path, std::wstring&& md5, bool looked,
                             Answer&& answer)>& take) {
    return LookUpListFilesInBatches<Answer>(
        listPath, limits, admit,
        [&look](std::span<ListFileEntry<Answer>> entries) {
            for (ListFileEntry<Answer>& entry : entries)
                if (entry.looked)
                    entry.answer = look(entry.path, entry.md5);
        },
        take);
}
