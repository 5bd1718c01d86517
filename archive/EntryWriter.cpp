#include "archive/EntryWriter.h"

#include "archive/EntryMethod.h"
#include "archive/EntryName.h"
#include "archive/ExtractReport.h"
#include "archive/MakeDirectoryPath.h"
#include "platform/ErrorCodes.h"
#include "platform/FilesInUse.h"
#include "platform/Text.h"

#include <cstdio>

namespace {

// The file an entry is written into, beside its place; renamed over it once whole.
std::wstring PartPathOf(const std::wstring& name) {
    return name + kUnpackPartSuffix;
}

platform::FileStream OpenOutput(const std::string& name) {
    const std::wstring part = PartPathOf(platform::FromUtf8(name));
    platform::FileStream out = platform::OpenFile(part, "wb");
    const std::string folder = EntryFolderPart(name);
    if (!out && !folder.empty()) {
        MakeDirectoryPath(folder);
        out = platform::OpenFile(part, "wb");
    }
    // Something that is no regular file (a FIFO, a device, a link) stands where the part
    // goes: it is replaced. A read-only file or a folder cannot be deleted and is
    // reported as before.
    if (!out && platform::DeleteFile(part))
        out = platform::OpenFile(part, "wb");
    return out;
}

std::wstring Named(const std::string& name) {
    return platform::FromUtf8(name);
}

std::wstring Code(int err) {
    return L" (error " + std::to_wstring(err) + L")";
}

} // namespace

bool EntryWriter::Take(EntryStep& step) {
    const bool more = Dispatch(step);
    if (!more)
        m_ended = true;
    return more;
}

bool EntryWriter::Dispatch(EntryStep& step) {
    switch (step.kind) {
    case EntryStep::Kind::DirectoryUnreadable:
        return Stop(UnzipOutcome::Damaged, L"the archive's directory cannot be read");
    case EntryStep::Kind::EntryInfoFailed:
        ExtractReport("error %d with zipfile in unzGetCurrentFileInfo\n", step.code);
        return Stop(UnzipOutcome::Damaged, L"an entry cannot be read" + Code(step.code));
    case EntryStep::Kind::Entry:
        return BeginEntry(step);
    case EntryStep::Kind::Bytes:
        return WriteBytes(step);
    case EntryStep::Kind::DataEnded:
        return EndData(step);
    case EntryStep::Kind::NextFailed:
        ExtractReport("error %d with zipfile in unzGoToNextFile\n", step.code);
        return Stop(UnzipOutcome::Damaged, L"the archive's directory is damaged" + Code(step.code));
    case EntryStep::Kind::OutOfMemory:
        AbandonFile();
        ExtractReport("Error allocating memory\n");
        return Stop(UnzipOutcome::Damaged, L"out of memory while extracting");
    case EntryStep::Kind::End:
        AbandonFile(); // the data of an entry always ends before; never left open
        return false;
    }
    return Stop(UnzipOutcome::Damaged, L"the archive could not be read to its end");
}

bool EntryWriter::Stop(UnzipOutcome outcome, const std::wstring& problem) {
    m_result.Fail(outcome, problem);
    return false;
}

void EntryWriter::Finish() {
    if (m_ended)
        return;
    // The reading half stopped without a word (it could not go on): nothing after here
    // was written, and a file cut short is not what the archive holds.
    AbandonFile();
    Stop(UnzipOutcome::Damaged, L"the archive could not be read to its end");
    m_ended = true;
}

void EntryWriter::AbandonFile() {
    if (m_state != State::Writing)
        return;
    m_state = State::BetweenEntries;
    m_out.reset();
    platform::DeleteFile(PartPathOf(Named(m_name)));
    if (m_source.watcher)
        m_source.watcher->FileAbandoned(Named(m_name));
}

bool EntryWriter::BeginEntry(const EntryStep& step) {
    const std::string& name = step.name;
    if (IsUnsafeEntryName(name))
        return true; // never written; the walk goes on
    if (IsSkippedEntry(m_source, name)) {
        ExtractReport("not extracting %s: the name is kept for the launcher's records\n",
                      name.c_str());
        m_source.watcher->FileRefused(Named(name));
        return true;
    }
    if (IsFolderEntryName(name)) {
        ExtractReport("creating directory: %s\n", name.c_str());
        MakeDirectoryPath(name);
        return true;
    }
    if (const std::string reason = UnreadableEntryReason(step.info); !reason.empty()) {
        ExtractReport("cannot extract %s: %s is not supported\n", name.c_str(), reason.c_str());
        return Stop(UnzipOutcome::Unsupported, L"cannot extract " + Named(name) + L": " +
                                                   platform::FromUtf8(reason) +
                                                   L" is not supported");
    }
    if (step.code != UNZ_OK) {
        ExtractReport("error %d with zipfile in unzOpenCurrentFilePassword\n", step.code);
        return Stop(UnzipOutcome::Damaged, L"cannot read " + Named(name) + Code(step.code));
    }
    m_name = name;
    m_info = step.info;
    m_zip64 = step.zip64;
    m_written = 0;
    m_writeFailed = false;
    // A read-only file or a folder at the entry's place cannot be replaced: reported as
    // an open that failed, before anything is written beside it.
    const uint32_t existing = platform::GetFileAttributes(Named(name));
    const bool replaceable =
        existing == platform::kInvalidFileAttributes ||
        !(existing & (platform::kFileAttributeReadOnly | platform::kFileAttributeDirectory));
    m_out = replaceable ? OpenOutput(name) : platform::FileStream();
    if (!m_out) {
        const long error = platform::GetLastError();
        ExtractReport("error opening %s\n", name.c_str());
        const std::wstring wide = Named(name);
        m_result.Fail(UnzipOutcome::WriteFailed, platform::IsFileInUseError(error, wide)
                                                     ? platform::FileInUseText(wide, wide)
                                                     : L"cannot create " + wide);
        m_state = State::Discarding;
        return true;
    }
    ExtractReport(" extracting: %s\n", name.c_str());
    if (m_source.watcher)
        m_source.watcher->FileBegins(Named(name));
    m_state = State::Writing;
    return true;
}

bool EntryWriter::WriteBytes(const EntryStep& step) {
    if (m_state != State::Writing)
        return true;
    if (std::fwrite(step.bytes.data(), 1, step.size, m_out.get()) != step.size) {
        ExtractReport("error in writing extracted file\n");
        m_writeFailed = true;
        return EndFile(UNZ_ERRNO, UNZ_OK);
    }
    // The watcher sees only written bytes.
    if (m_source.watcher)
        m_source.watcher->FileBytes(step.bytes.data(), step.size);
    m_written += step.size;
    return true;
}

bool EntryWriter::EndData(const EntryStep& step) {
    if (m_state == State::Discarding)
        return EndDiscarded(step);
    if (m_state != State::Writing)
        return true;
    // A zip64 entry's wrong CRC is reported with the close, as minizip's own.
    if (step.code != UNZ_OK && !(m_zip64 && step.code == UNZ_CRCERROR))
        ExtractReport("error %d with zipfile in unzReadCurrentFile\n", step.code);
    return EndFile(step.code, step.closeCode);
}

bool EntryWriter::EndDiscarded(const EntryStep& step) {
    // The walk goes on as if the entry had been closed unread: minizip checks no CRC then
    // except for an empty entry, and refuses to close a zip64 entry it never opened.
    m_state = State::BetweenEntries;
    if (m_zip64)
        return false;
    return m_info.uncompressed_size != 0 || step.closeCode == UNZ_OK;
}

bool EntryWriter::EndFile(int readResult, int closeResult) {
    m_state = State::BetweenEntries;
    int err = readResult;
    // Buffered data reaches the disk only here; a failing close is a failing write.
    if (std::fclose(m_out.release()) != 0 && err == UNZ_OK) {
        ExtractReport("error in writing extracted file\n");
        err = UNZ_ERRNO;
        m_writeFailed = true;
    }
    const std::wstring name = Named(m_name);
    const std::wstring part = PartPathOf(name);
    if (m_writeFailed) {
        // A file cut short by a full disk must not pass for the file it should be: the
        // part goes, and the file at the name stays as it was.
        platform::DeleteFile(part);
        m_result.Fail(UnzipOutcome::WriteFailed, L"cannot write " + name + L" (is the disk full?)");
    }
    if (err != UNZ_OK && !(m_zip64 && err == UNZ_CRCERROR)) {
        if (!m_writeFailed) {
            platform::DeleteFile(part);
            m_result.Fail(UnzipOutcome::Damaged, L"cannot read " + name + Code(err));
        }
        if (m_source.watcher)
            m_source.watcher->FileAbandoned(name);
        return false;
    }
    if (!m_zip64)
        err = closeResult;
    // minizip checks the CRC only when the data reached its recorded size; data that
    // ended early was never checked and is as damaged as a wrong CRC.
    if (err == UNZ_OK && m_written != m_info.uncompressed_size)
        err = UNZ_CRCERROR;
    if (err != UNZ_OK) {
        ExtractReport("error %d with zipfile in unzCloseCurrentFile\n", err);
        platform::DeleteFile(part);
        m_result.Fail(UnzipOutcome::Damaged, L"damaged entry " + name + Code(err));
        if (m_source.watcher)
            m_source.watcher->FileAbandoned(name);
        return false;
    }
    // Whole and checked: it replaces the old file in one step. Another program that holds
    // the old one (the game, a virus scanner) is waited for, and a running program or
    // library moved aside.
    const auto replace = [&] { return platform::MoveFileReplacing(part, name); };
    if (!replace() && !platform::RetryWhileInUse(name, replace)) {
        const long error = platform::GetLastError();
        ExtractReport("error putting %s in place\n", m_name.c_str());
        platform::DeleteFile(part);
        m_result.Fail(UnzipOutcome::WriteFailed, platform::IsFileInUseError(error, name)
                                                     ? platform::FileInUseText(name, name)
                                                     : L"cannot put " + name + L" in place");
        if (m_source.watcher)
            m_source.watcher->FileAbandoned(name);
        return true; // as a file that could not be created: the walk goes on
    }
    if (m_source.watcher)
        m_source.watcher->FileWritten(name);
    return true;
}
