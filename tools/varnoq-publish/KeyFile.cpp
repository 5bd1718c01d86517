/*
 * Reads a release key file whole into memory and writes a new one without replacing what exists.
 * Reading collects blocks in a fixed buffer until the end of the file, and writing counts as done
 * only once the data is flushed and the handle closed. Both put the host's error text into their
 * messages.
 */
#include "KeyFile.h"

#include "FileIo.h"

namespace publish {

Outcome ReadKeyFile(const std::filesystem::path& keyFile, std::string& text) {
    FileHandle file = FileHandle::OpenRead(keyFile);
    if (!file.IsOpen())
        return Outcome::Refused("varnoq-publish: cannot read the release key " + keyFile.string() +
                                ": " + platform::HostErrorText());
    text.assign(16 * 1024, '\0');
    std::size_t used = 0;
    for (;;) {
        const long long got = file.Read(text.data() + used, text.size() - used);
        if (got < 0)
            return Outcome::Refused("varnoq-publish: cannot read the release key " +
                                    keyFile.string() + ": " + platform::HostErrorText());
        if (got == 0)
            break;
        used += static_cast<std::size_t>(got);
        // A full buffer is refused without another read, so the largest accepted file has 16383
        // bytes. Going on would ask for zero bytes, and a result of 0 would pass for the end of
        // the file.
        if (used == text.size())
            return Outcome::Refused("varnoq-publish: " + keyFile.string() +
                                    " is not a release key (too large)");
    }
    text.resize(used);
    return Outcome::Success();
}

Outcome WriteNewKeyFile(const std::filesystem::path& keyFile, const char* pem, std::size_t size) {
    // O_EXCL and 0600 from the start, so the private key is never readable by others, not
    // even for a moment.
    FileHandle file = FileHandle::CreateNew(keyFile, true);
    if (!file.IsOpen()) {
        if (platform::HostErrorWasExisting())
            return Outcome::Refused("varnoq-publish: " + keyFile.string() +
                                    " already exists; a release key is never overwritten");
        return Outcome::Failed("varnoq-publish: cannot create " + keyFile.string() + ": " +
                               platform::HostErrorText());
    }
    // The chain stops at the first step that fails. Close is checked as well, because a write
    // error may surface only there. An empty key counts as a failure.
    if (size == 0 || !file.WriteAll(pem, size) || !file.Flush() || !file.Close()) {
        // Taken before the removal, which could replace the host's last error with its own.
        const std::string reason = platform::HostErrorText();
        platform::RemoveHostFile(keyFile);
        return Outcome::Failed("varnoq-publish: cannot write " + keyFile.string() + ": " + reason);
    }
    return Outcome::Success();
}

} // namespace publish
