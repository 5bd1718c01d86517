#pragma once
// The writing half of an extraction (EntrySteps.h): makes the folders, writes the files
// below the current folder, shows their bytes to the watcher, reports on standard output
// and keeps the first failure in the result, step by step in the archive's order.
#include "archive/EntrySteps.h"
#include "platform/Files.h"

#include <cstdint>
#include <string>

class EntryWriter : public EntryStepSink {
public:
    EntryWriter(const ArchiveSource& source, UnzipResult& result)
        : m_source(source), m_result(result) {}
    EntryWriter(const EntryWriter&) = delete;
    EntryWriter& operator=(const EntryWriter&) = delete;

    bool Take(EntryStep& step) override;

    // After the last step taken: a walk whose reading half ended without saying so (it
    // could not go on) fails, and a file it left half written is abandoned.
    void Finish();

private:
    enum class State {
        BetweenEntries,
        Writing,    // a file is open for the current entry's data
        Discarding, // the current entry's file could not be created; its data is dropped
    };

    bool Dispatch(EntryStep& step);
    bool BeginEntry(const EntryStep& step);
    bool WriteBytes(const EntryStep& step);
    bool EndData(const EntryStep& step);
    bool EndDiscarded(const EntryStep& step);
    // Closes the current file and decides on it; false when the walk stops here.
    bool EndFile(int readResult, int closeResult);
    // Closes a file still open without deciding on it; the watcher hears it abandoned.
    void AbandonFile();
    // Keeps the failure; false.
    bool Stop(UnzipOutcome outcome, const std::wstring& problem);

    const ArchiveSource& m_source;
    UnzipResult& m_result;
    State m_state = State::BetweenEntries;
    bool m_ended = false; // a step ended the walk
    std::string m_name;
    unz_file_info64 m_info{};
    bool m_zip64 = false;
    platform::FileStream m_out;
    uint64_t m_written = 0;
    bool m_writeFailed = false;
};
