#include "update/digests/FileMd5.h"

#include "platform/FileBatches.h"
#include "platform/Files.h"
#include "platform/Md5Stream.h"
#include "platform/ReadBuffer.h"
#include "update/digests/DigestRecord.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>

namespace {

using platform::kMd5DigestSize;
constexpr size_t kChunkSize = platform::ReadBuffer::kSize;

std::atomic<uint64_t> g_bytesRead{0};

wchar_t LowerAscii(wchar_t c) {
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void ToHex(const uint8_t (&digest)[kMd5DigestSize], std::wstring& hexDigest) {
    static const wchar_t* const hex = L"0123456789abcdef";
    hexDigest.clear();
    for (uint8_t b : digest) {
        hexDigest += hex[b >> 4];
        hexDigest += hex[b & 15];
    }
}

} // namespace

FileMd5Result ComputeFileMd5(const std::wstring& path, std::wstring& hexDigest) {
    // A digest already taken of the file as it stands is answered without opening it.
    // With none taken under this path the look-up would most likely answer nothing: the
    // file is opened straight away (and a digest taken under another path is still
    // found from the opened file's stamp).
    uint8_t digest[kMd5DigestSize];
    platform::FileStamp stamp;
    if (MayHaveRecordedMd5(path)) {
        if (!platform::LookUpReadableFile(path, stamp))
            return FileMd5Result::NotOpened;
        if (FindRecordedMd5(stamp, digest)) {
            ToHex(digest, hexDigest);
            return FileMd5Result::Computed;
        }
    }
    platform::ReadOnlyFile file = platform::ReadOnlyFile::Open(path);
    if (!file)
        return FileMd5Result::NotOpened;
    if (FindRecordedMd5(file.StampAtOpen(), digest)) {
        ToHex(digest, hexDigest);
        return FileMd5Result::Computed;
    }
    const int64_t readingBeganNs = NowNs();
    const platform::ReadBuffer buffer;
    platform::Md5Stream md5;
    uint64_t total = 0;
    for (;;) {
        const int64_t got = file.Read(buffer.get(), kChunkSize);
        if (got < 0)
            return FileMd5Result::ReadFailed;
        if (got == 0)
            break;
        md5.Update(buffer.get(), static_cast<size_t>(got));
        total += static_cast<uint64_t>(got);
        // A short read that reaches the size the file had when opened is its end;
        // asking again would only be told so.
        if (static_cast<size_t>(got) < kChunkSize && total >= file.SizeAtOpen())
            break;
    }
    g_bytesRead.fetch_add(total, std::memory_order_relaxed);
    if (!md5.Finish(digest))
        return FileMd5Result::ReadFailed;
    if (RecordReadMd5(file.StampAtOpen(), readingBeganNs, digest))
        NoteRecordedMd5Path(path);
    ToHex(digest, hexDigest);
    return FileMd5Result::Computed;
}

namespace {

// The digests of a batch of files as their content arrives (one file at a time), kept
// in the run's record as ComputeFileMd5 keeps them.
class Md5BatchReader : public platform::BatchFileReader {
public:
    Md5BatchReader(const std::vector<std::wstring>& paths, std::vector<FileMd5Answer*>& answers)
        : m_paths(paths), m_answers(answers), m_stamps(paths.size()),
          m_readingBeganNs(paths.size()) {}

    bool Opened(size_t index, const platform::FileStamp& stamp) override {
        uint8_t digest[kMd5DigestSize];
        if (FindRecordedMd5(stamp, digest)) {
            ToHex(digest, m_answers[index]->hexDigest);
            m_answers[index]->result = FileMd5Result::Computed;
            return false;
        }
        m_stamps[index] = stamp;
        m_readingBeganNs[index] = NowNs();
        return true;
    }

    void Content(size_t index, const uint8_t* data, size_t size) override {
        StreamOf(index).Update(data, size);
        m_bytes += size;
    }

    void Finished(size_t index, platform::BatchFileEnd end) override {
        FileMd5Answer& answer = *m_answers[index];
        switch (end) {
        case platform::BatchFileEnd::NotOpened:
            answer.result = FileMd5Result::NotOpened;
            break;
        case platform::BatchFileEnd::NotRead:
            break; // answered from the record in Opened
        case platform::BatchFileEnd::ReadFailed:
            answer.result = FileMd5Result::ReadFailed;
            break;
        case platform::BatchFileEnd::Read: {
            uint8_t digest[kMd5DigestSize];
            if (!StreamOf(index).Finish(digest)) {
                answer.result = FileMd5Result::ReadFailed;
                break;
            }
            if (RecordReadMd5(m_stamps[index], m_readingBeganNs[index], digest))
                NoteRecordedMd5Path(m_paths[index]);
            ToHex(digest, answer.hexDigest);
            answer.result = FileMd5Result::Computed;
            break;
        }
        }
        m_md5.reset();
    }

    ~Md5BatchReader() override { g_bytesRead.fetch_add(m_bytes, std::memory_order_relaxed); }

private:
    platform::Md5Stream& StreamOf(size_t index) {
        if (!m_md5 || m_current != index) {
            m_md5.emplace();
            m_current = index;
        }
        return *m_md5;
    }

    const std::vector<std::wstring>& m_paths;
    std::vector<FileMd5Answer*>& m_answers;
    std::vector<platform::FileStamp> m_stamps;
    std::vector<int64_t> m_readingBeganNs;
    std::optional<platform::Md5Stream> m_md5;
    size_t m_current = 0;
    uint64_t m_bytes = 0;
};

} // namespace

void ComputeFileMd5s(const std::vector<std::wstring>& paths, std::vector<FileMd5Answer>& answers) {
    // Reset in place: the digests' strings keep their rooms for a caller that passes the
    // same answers again.
    answers.resize(paths.size());
    for (FileMd5Answer& answer : answers) {
        answer.result = FileMd5Result::NotOpened;
        answer.hexDigest.clear();
    }
    std::vector<FileMd5Answer*> all(answers.size());
    for (size_t i = 0; i < answers.size(); ++i)
        all[i] = &answers[i];
    // Where the system takes batches, a file with a digest recorded under its path goes
    // to them like any other: the record answers from the stamp of the opened file
    // without reading it, at the cost of requests in a batch instead of a look-up of its
    // own (and the path map's false positives, a few per cent of a long list once its
    // record is full, are no longer looked up one by one).
    if (platform::ReadsFilesInBatches()) {
        Md5BatchReader reader(paths, all);
        platform::ReadFilesWhole(paths, reader);
        return;
    }
    // Elsewhere each is looked up first, as ComputeFileMd5 does; the others are read.
    std::vector<std::wstring> reading;
    std::vector<FileMd5Answer*> readingAnswers;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (MayHaveRecordedMd5(paths[i])) {
            answers[i].result = ComputeFileMd5(paths[i], answers[i].hexDigest);
        } else {
            reading.push_back(paths[i]);
            readingAnswers.push_back(&answers[i]);
        }
    }
    Md5BatchReader reader(reading, readingAnswers);
    platform::ReadFilesWhole(reading, reader);
}

bool Md5TextMatches(const std::wstring& listText, const std::wstring& hexDigest) {
    if (listText.size() != hexDigest.size())
        return false;
    for (size_t i = 0; i < listText.size(); ++i) {
        if (LowerAscii(listText[i]) != LowerAscii(hexDigest[i]))
            return false;
    }
    return true;
}

bool IsMd5Text(const std::wstring& text) {
    if (text.size() != 32)
        return false;
    for (wchar_t c : text) {
        const wchar_t lower = LowerAscii(c);
        if (!((lower >= L'0' && lower <= L'9') || (lower >= L'a' && lower <= L'f')))
            return false;
    }
    return true;
}

uint64_t FileMd5BytesRead() {
    return g_bytesRead.load(std::memory_order_relaxed);
}
