#pragma once
#include <cstddef>
#include <string>

// How an extraction ended. Anything but Extracted leaves the destination incomplete.
enum class UnzipOutcome {
    Extracted,   // every entry written (names that could escape are skipped on purpose)
    NotOpened,   // the archive or the destination could not be opened
    DoesNotFit,  // the declared unpacked size exceeds the destination drive's free space
    Unsupported, // an entry is encrypted or uses a compression method that cannot be read
    Damaged,     // an entry's data or the archive's directory is broken
    WriteFailed, // an extracted file could not be created or written (disk full)
};

// The name suffix of a file while it is being unpacked beside its place.
inline constexpr const wchar_t* kUnpackPartSuffix = L".varnoq-part";

struct UnzipResult {
    UnzipOutcome outcome = UnzipOutcome::Extracted;
    std::wstring problem; // the first failure in plain words, naming the entry
    bool Extracted() const { return outcome == UnzipOutcome::Extracted; }
    // Keeps the first failure: later ones follow from it.
    void Fail(UnzipOutcome failure, const std::wstring& text);
};

// Sees the bytes of every file the extraction writes, as they are written, so that a
// caller can digest them without reading the files again. Called on the extracting
// thread while the destination is the current folder.
class ExtractionWatcher {
public:
    virtual ~ExtractionWatcher() = default;
    // A file entry is about to be written; name as in the archive, relative to the
    // destination.
    virtual void FileBegins(const std::wstring& name) = 0;
    virtual void FileBytes(const void* data, size_t size) = 0;
    // The file is complete: written, closed, and its size and CRC checked. Not called
    // for a file whose writing or reading failed.
    virtual void FileWritten(const std::wstring& name) = 0;
    // The file's writing or reading failed after FileBegins; the file at the name was
    // left as it was before.
    virtual void FileAbandoned(const std::wstring& name) = 0;
    // Whether a file entry must not be written (a name the caller keeps for itself): it
    // is skipped like an unsafe name. Asked on either thread of the walk and by the
    // survey, so the answer must depend on the name alone.
    virtual bool Refuses(const std::wstring& name) const {
        (void)name;
        return false;
    }
    // A file entry that Refuses was skipped; once per entry, on the extracting thread.
    virtual void FileRefused(const std::wstring& name) { (void)name; }
};

// Unpacks every entry of the zip archive into destDir (which must exist), keeping
// folder paths and replacing files: each file is written beside its place under a
// temporary name (kUnpackPartSuffix) and renamed over it only once whole and checked,
// so a file is always either the old one or the new one. Entries that are absolute,
// carry a drive colon or have a ".." part are never written. Nothing is written when an entry
// cannot be read (encrypted, unknown method) or when the unpacked files would not fit on the
// destination's drive. A file whose writing fails is removed. Reports go to standard
// output and LogText. A watcher, when given, sees every file written.
UnzipResult UnzipToDirectory(const std::wstring& zipPath, const std::wstring& destDir,
                             ExtractionWatcher* watcher = nullptr);

// The look UnzipToDirectory takes before writing, alone: whether every entry can be read
// and the files would fit on destDir's drive. Writes nothing; Extracted when the archive
// can be unpacked there, else the failure UnzipToDirectory would report (and prints).
UnzipResult SurveyBeforeUnpacking(const std::wstring& zipPath, const std::wstring& destDir);
