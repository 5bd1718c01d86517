#include "sys/LocalWriteFailure.h"

#include "sys/ThreadNotes.h"

#include "platform/ErrorCodes.h"
#include "sys/AsciiLower.h"

#include <cerrno>
#include <mutex>
#include <vector>

namespace {

// A run writes to few places; the first failures tell everything worth telling.
constexpr size_t kFailuresKept = 32;

struct Noted {
    std::mutex lock;
    std::vector<LocalWriteFailure> failures;
};

Noted& State() {
    // Never destroyed: a placement thread may still note while the process ends.
    static Noted* noted = new Noted;
    return *noted;
}

bool IsBelow(const std::wstring& path, const std::wstring& folder) {
    std::wstring prefix = ToLowerAscii(folder);
    if (prefix.empty())
        return false;
    if (prefix.back() != L'\\')
        prefix += L'\\';
    return ToLowerAscii(path).starts_with(prefix);
}

} // namespace

LocalWriteTrouble WriteTroubleFromErrno(int error) {
    switch (error) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return LocalWriteTrouble::DiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
        return LocalWriteTrouble::Denied;
    default:
        return LocalWriteTrouble::Other;
    }
}

LocalWriteTrouble WriteTroubleFromSystemError(long code) {
    switch (code) {
    case platform::kErrorDiskFull:
    case platform::kErrorHandleDiskFull:
        return LocalWriteTrouble::DiskFull;
    case platform::kErrorAccessDenied:
        return LocalWriteTrouble::Denied;
    default:
        return LocalWriteTrouble::Other;
    }
}

void NoteLocalWriteFailure(const LocalWriteFailure& failure) {
    CurrentThreadNotes().noted = failure;
    Noted& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.failures.size() < kFailuresKept)
        state.failures.push_back(failure);
}

bool NotedFailureIsToldByTheRun() {
    const ThreadNotes& notes = CurrentThreadNotes();
    return notes.noted &&
           (notes.noted->trouble == LocalWriteTrouble::DiskFull || notes.callerTells);
}

CallerTellsLocalWriteFailures::CallerTellsLocalWriteFailures()
    : m_before(CurrentThreadNotes().callerTells) {
    CurrentThreadNotes().callerTells = true;
}

CallerTellsLocalWriteFailures::~CallerTellsLocalWriteFailures() {
    CurrentThreadNotes().callerTells = m_before;
}

void ForgetNotedOnThisThread() {
    CurrentThreadNotes().noted.reset();
}

std::optional<LocalWriteFailure> FirstFullDrive() {
    Noted& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    for (const LocalWriteFailure& failure : state.failures)
        if (failure.trouble == LocalWriteTrouble::DiskFull)
            return failure;
    return std::nullopt;
}

std::optional<LocalWriteFailure> FirstLocalWriteFailureUnder(const std::wstring& folder) {
    Noted& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    for (const LocalWriteFailure& failure : state.failures)
        if (IsBelow(failure.path, folder))
            return failure;
    return std::nullopt;
}

void ForgetLocalWriteFailures() {
    CurrentThreadNotes().noted.reset();
    Noted& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.failures.clear();
}
