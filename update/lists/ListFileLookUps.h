#pragma once
// A pass over the files a launch list names, with the look at each file shared between
// two threads. The list is read on the calling thread and handed over in batches; while
// the calling thread reads the next batch (and takes the answers of the one before), a
// worker looks at the files of the batch handed over, and the calling thread helps with
// what is left of it once it has read its own. A pass decides exactly what a pass one
// entry at a time decides: admit and take each run in file order on the calling thread
// (the admits of a batch before the takes of the batch before it), and only look runs
// on the worker.
//
// A list of millions of files spends most of its time in the system calls that look at
// each file and in reading the list; a machine with two cores does both at a time.
#include "platform/Thread.h"
#include "update/manifest/HostTextFile.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace listlookups {

// Entries handed over at once: large enough that handing over costs little against the
// look-ups (a few microseconds each), small enough to hold a few MB.
inline constexpr size_t kBatchEntries = 8192;
// A batch this small is looked at on the calling thread alone.
inline constexpr size_t kSharedFrom = 256;
// Entries a thread takes of a batch at a time: the calling thread, done reading, waits
// at most for the worker's last part.
inline constexpr size_t kPartEntries = 256;

} // namespace listlookups

// One entry of a list on its way through a pass: look fills answer when looked is set.
template <typename Answer> struct ListFileEntry {
    std::wstring path;
    std::wstring md5;
    bool looked = false;
    Answer answer{};
};

// The full paths of the entries of a run that are looked at into paths, and those
// entries, in order. The strings of paths are reused from call to call.
template <typename Answer>
void LookedPaths(const std::wstring& installDir, std::span<ListFileEntry<Answer>> entries,
                 std::vector<ListFileEntry<Answer>*>& looked, std::vector<std::wstring>& paths) {
    looked.clear();
    size_t count = 0;
    for (ListFileEntry<Answer>& entry : entries)
        if (entry.looked) {
            if (count == paths.size())
                paths.emplace_back();
            paths[count].assign(installDir).append(entry.path);
            ++count;
            looked.push_back(&entry);
        }
    paths.resize(count);
}

// admit(path, md5): on the calling thread, in file order; whether the file is looked at.
// lookMany(entries): on the calling thread or the pass's one worker (never a third), for
// a run of entries of a batch; it fills the answer of each entry that is looked at, and
// must be safe to call from two threads at once. take(path, md5, looked, answer): on the
// calling thread, in file order, while the worker may be looking at later entries;
// answer is a default Answer when the entry was not looked at. Answers what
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
    // A batch handed over: its parts are claimed by either thread; it is whole once every
    // part is looked at and no thread holds it any longer.
    struct Batch {
        std::vector<Item> items; // kept from batch to batch, so are the strings' rooms
        size_t count = 0;        // items in use
        size_t parts = 0;
        size_t partSize = 0;
        std::atomic<size_t> next{0}; // the next part to claim
        size_t done = 0;             // parts looked at (under the lock)
        unsigned holders = 0;        // threads that may still claim parts (under the lock)
    };
    std::mutex mutex;
    std::condition_variable changed;
    Batch* open = nullptr; // the batch the worker claims parts of
    bool stop = false;

    // Claims and looks at parts of batch until none is left; answers how many.
    const auto lookParts = [&lookMany](Batch& batch) {
        size_t looked = 0;
        for (;;) {
            const size_t part = batch.next.fetch_add(1, std::memory_order_relaxed);
            if (part >= batch.parts)
                return looked;
            const size_t from = part * batch.partSize;
            const size_t to = std::min(batch.count, from + batch.partSize);
            lookMany(std::span<Item>(batch.items.data() + from, to - from));
            ++looked;
        }
    };
    const auto helpAndWait = [&](Batch& batch) {
        const size_t looked = lookParts(batch);
        std::unique_lock<std::mutex> lock(mutex);
        batch.done += looked;
        changed.wait(lock, [&batch] { return batch.done == batch.parts && batch.holders == 0; });
        if (open == &batch)
            open = nullptr;
    };
    platform::WorkerThread worker;
    bool started = false;
    const auto work = [&]() -> unsigned {
        for (;;) {
            Batch* batch = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] {
                    return stop ||
                           (open && open->next.load(std::memory_order_relaxed) < open->parts);
                });
                if (stop)
                    return 0u;
                batch = open;
                ++batch->holders;
            }
            const size_t looked = lookParts(*batch);
            std::lock_guard<std::mutex> lock(mutex);
            batch->done += looked;
            --batch->holders;
            changed.notify_all();
        }
    };

    Batch batches[2];
    Batch* filling = &batches[0];
    Batch* looking = nullptr; // handed over, its answers not taken yet
    const auto takeAll = [&take](Batch& batch) {
        for (size_t i = 0; i < batch.count; ++i) {
            Item& item = batch.items[i];
            take(std::move(item.path), std::move(item.md5), item.looked, std::move(item.answer));
        }
        batch.count = 0;
    };
    // Hands the filled batch over once the one before is whole, then takes the answers of
    // the one before while the worker looks at the new one.
    const auto handOver = [&] {
        if (looking)
            helpAndWait(*looking);
        Batch& batch = *filling;
        const size_t count = batch.count;
        if (!started && count >= listlookups::kSharedFrom)
            started = worker.Create(work, false);
        const bool shared = started && count >= listlookups::kSharedFrom;
        // A shared batch has at least two parts, so that each thread can take one.
        batch.parts = shared ? std::max<size_t>(2, (count + listlookups::kPartEntries - 1) /
                                                       listlookups::kPartEntries)
                             : 1;
        batch.partSize = std::max<size_t>(1, (count + batch.parts - 1) / batch.parts);
        batch.next.store(0, std::memory_order_relaxed);
        batch.done = 0;
        if (shared) {
            std::lock_guard<std::mutex> lock(mutex);
            open = &batch;
            changed.notify_all();
        } else {
            batch.done = lookParts(batch);
        }
        Batch* const before = looking;
        looking = &batch;
        if (before)
            takeAll(*before);
        filling = before ? before : &batches[1];
    };
    const HostTextRead read = ForEachHostTextEntry(
        listPath, L':', limits, [&](std::wstring&& path, std::wstring&& md5, uint32_t) {
            Batch& batch = *filling;
            if (batch.count == batch.items.size())
                batch.items.emplace_back();
            Item& item = batch.items[batch.count++];
            item.path.assign(path);
            item.md5.assign(md5);
            item.looked = admit(item.path, item.md5);
            item.answer = Answer{};
            if (batch.count >= listlookups::kBatchEntries)
                handOver();
        });
    if (filling->count > 0)
        handOver();
    if (looking) {
        helpAndWait(*looking);
        takeAll(*looking);
    }
    if (started) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
            changed.notify_all();
        }
        worker.Wait();
    }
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
