/*
 * Keeps a growing set of names in a text file until ForgetIncomingNames deletes it.
 * RecordIncomingNames goes through the old record twice, first to hash its names and then to copy
 * them into a temporary file, adds the names not yet there and moves the result over the record.
 */
#include "update/records/IncomingNames.h"

#include "platform/Files.h"
#include "platform/Text.h"
#include "sys/Log.h"
#include "update/lists/ListTextHash.h"
#include "update/manifest/HostTextFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

const wchar_t* const kIncomingNamesFile = L"varnoq-incoming.txt";

namespace {

std::wstring RecordPath(const std::wstring& installDir) {
    return installDir + kIncomingNamesFile;
}

} // namespace

void ForEachIncomingName(const std::wstring& installDir,
                         const std::function<void(const std::wstring&)>& onName) {
    if (platform::IsKnownMissing(RecordPath(installDir)))
        return;
    ForEachHostTextEntry(RecordPath(installDir), L':', kLaunchListLimits,
                         [&](std::wstring&& path, std::wstring&&, uint32_t) { onName(path); });
}

bool RecordIncomingNames(
    const std::wstring& installDir,
    const std::function<void(const std::function<void(const std::wstring&)>&)>& forEachName) {
    // Streamed, the names seen held as hashes only: a list may name millions of files.
    std::vector<uint64_t> seen;
    ForEachIncomingName(installDir,
                        [&](const std::wstring& name) { seen.push_back(ListTextHash(name)); });
    std::sort(seen.begin(), seen.end());
    // seen does not grow after this, so a name that forEachName gives twice is written twice.
    const size_t earlier = seen.size();
    const std::wstring part = RecordPath(installDir) + L".varnoq-part";
    bool written = false;
    size_t added = 0;
    {
        platform::FileStream out = platform::OpenFile(part, "wb");
        if (out) {
            bool ok = true;
            const auto writeLine = [&](const std::wstring& name) {
                // The colon makes the name a key with an empty value, the form ForEachIncomingName
                // reads back.
                const std::string line = platform::ToUtf8(name) + ":\n";
                // Once a write has failed, ok stays false and nothing more is written.
                ok = ok && std::fwrite(line.data(), 1, line.size(), out.get()) == line.size();
            };
            ForEachIncomingName(installDir, writeLine);
            forEachName([&](const std::wstring& name) {
                if (std::binary_search(seen.begin(), seen.begin() + earlier, ListTextHash(name)))
                    return;
                writeLine(name);
                ++added;
            });
            // Closing can still report a failed write, so it counts. release() gives the stream
            // up, so that it is closed only once.
            written = ok && std::fclose(out.release()) == 0;
        }
    }
    // The record already holds every name given, so it stays untouched; with no names at all, none
    // is created.
    if (written && added == 0) {
        platform::DeleteFile(part); // nothing new to remember
        return true;
    }
    // Until this move succeeds the earlier record is intact, and a failure loses only the new
    // names.
    if (written && platform::MoveFileReplacing(part, RecordPath(installDir)))
        return true;
    platform::DeleteFile(part);
    LogText(L"the names about to be installed could not be recorded");
    return false;
}

void ForgetIncomingNames(const std::wstring& installDir) {
    if (!platform::IsKnownMissing(RecordPath(installDir)))
        platform::DeleteFile(RecordPath(installDir));
}
