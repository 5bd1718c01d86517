/*
 * Fills a release folder with the game's files, one after another. Each file is taken from the
 * earlier release when that one's list and size vouch for it; otherwise it is copied from the game
 * and checked against the MD5 and size recorded for it. The first failure or a cancel ends the
 * run, and the files placed and counted so far stay as they are.
 */
#include "SiteMirror.h"

#include "FileIo.h"
#include "PendingFile.h"

namespace fs = std::filesystem;

namespace publish {

namespace {

Outcome Failure(const std::string& text) {
    return Outcome::Failed("varnoq-publish: " + text);
}

// True when the earlier release's copy holds the file's bytes: its list names the file
// with the same MD5 (a release's files never change once it is named) and the copy has
// the size. Reading the copy again would cost a second pass over the whole game.
bool SiteCopyIsCurrent(const GameFile& file, const fs::path& target,
                       const std::map<std::string, std::string>& list) {
    // The list is asked first, so the disk is touched only for files whose MD5 is unchanged.
    const auto listed = list.find(file.listPath);
    if (listed == list.end() || listed->second != file.md5)
        return false;
    const platform::HostEntry entry = platform::GetHostEntry(target, true);
    return entry.kind == platform::HostEntryKind::File && entry.size == file.size;
}

// Hashes the bytes as it writes them, so a single read both copies and checks the file. The target
// is committed only after that check; each earlier return leaves it uncommitted. The buffer must
// hold at least kIoBufferBytes.
Outcome CopyIntoPlace(const GameFile& file, const fs::path& target, char* buffer,
                      const std::atomic<bool>& cancel) {
    std::string errorText;
    PendingFile out;
    if (!out.Create(target, errorText))
        return Failure(errorText);
    FileHandle in = FileHandle::OpenRead(file.hostPath);
    if (!in.IsOpen())
        return Failure("cannot read " + file.hostPath.string() + ": " + platform::HostErrorText());
    Md5Stream md5;
    std::uint64_t bytes = 0;
    for (;;) {
        // Asked before each block, so a cancel need not wait for the end of a large file.
        if (cancel)
            return Outcome::Failed(kCancelled);
        long long got = in.Read(buffer, kIoBufferBytes);
        if (got < 0)
            return Failure("cannot read " + file.hostPath.string() + ": " +
                           platform::HostErrorText());
        if (got == 0)
            break;
        if (!out.Handle().WriteAll(buffer, static_cast<std::size_t>(got)))
            return Failure("cannot write " + out.TempPath().string() + ": " +
                           platform::HostErrorText());
        md5.Update(buffer, static_cast<std::size_t>(got));
        bytes += static_cast<std::uint64_t>(got);
    }
    // A file edited after it was hashed would otherwise be released under an MD5 and size it no
    // longer has.
    if (bytes != file.size || md5.HexDigest() != file.md5)
        return Failure(file.hostPath.string() +
                       " changed while it was being published; publish again");
    if (!out.Commit(errorText))
        return Failure(errorText);
    return Outcome::Success();
}

} // namespace

bool LinkOrCopy(const fs::path& source, const fs::path& target, std::string& errorText) {
    std::error_code ec;
    fs::create_hard_link(source, target, ec);
    if (!ec)
        return true;
    // A hard link cannot cross file systems, for one. The copy overwrites ec with its own result,
    // and with the default options it refuses a target that already exists.
    fs::copy_file(source, target, ec);
    if (ec)
        errorText =
            "cannot copy " + source.string() + " to " + target.string() + ": " + ec.message();
    return !ec;
}

Outcome MirrorGameFiles(const std::vector<GameFile>& files, const fs::path& folder,
                        const fs::path& linkFrom,
                        const std::map<std::string, std::string>& linkFromList,
                        const std::atomic<bool>& cancel, MirrorTally& tally) {
    std::vector<char> buffer(kIoBufferBytes);
    for (const GameFile& file : files) {
        if (cancel)
            return Outcome::Failed(kCancelled);
        const fs::path target = folder / file.relative;
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        if (ec)
            return Failure("cannot create the folder " + target.parent_path().string() + ": " +
                           ec.message() + " (a file of that name in the site may be in the way)");
        // Without this test an empty linkFrom would turn into a bare relative path, looked up
        // under the current directory.
        const fs::path previous = linkFrom.empty() ? fs::path() : linkFrom / file.relative;
        std::string ignored;
        // The order matters: the earlier copy is linked only once it is known to be current. If
        // that fails, the error text is dropped, because the copy from the game below is still to
        // be tried.
        if (!previous.empty() && SiteCopyIsCurrent(file, previous, linkFromList) &&
            LinkOrCopy(previous, target, ignored)) {
            ++tally.linked;
            continue;
        }
        if (Outcome outcome = CopyIntoPlace(file, target, buffer.data(), cancel); !outcome.Ok())
            return outcome;
        ++tally.copied;
        tally.copiedBytes += file.size;
    }
    return Outcome::Success();
}

} // namespace publish
