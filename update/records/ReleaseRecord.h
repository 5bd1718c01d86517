#pragma once
// The highest release number this installation has accepted from a signed manifest,
// kept beside the installed game ("varnoq-release.txt", one "release:N" line), so that
// an older signed manifest served again is refused: no rollback to an older release.
#include <cstdint>
#include <string>

// The file name appended to the installation folder.
extern const wchar_t* const kReleaseRecordFile;

// The recorded number; 0 when there is none.
int64_t ReadAcceptedRelease(const std::wstring& installDir);

// Whether the record is there but tells no release (empty, unreadable, garbled): damage,
// not "nothing accepted yet".
bool ReleaseRecordDamaged(const std::wstring& installDir);

// The release number a manifest names ("release:N"); 0 when it names none.
int64_t ReleaseNamedBy(const std::wstring& manifestPath);

// Records release (written through a temporary copy, so never half written). False when
// it could not be written.
bool RecordAcceptedRelease(const std::wstring& installDir, int64_t release);
