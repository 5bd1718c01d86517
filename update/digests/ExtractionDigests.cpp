#include "update/digests/ExtractionDigests.h"

#include "update/digests/DigestRecord.h"

void ExtractionDigests::FileBegins(const std::wstring&) {
    if (m_kind == Kind::Md5)
        m_md5 = std::make_unique<platform::Md5Stream>();
    else
        m_sha256 = std::make_unique<platform::Sha256Stream>();
}

void ExtractionDigests::FileBytes(const void* data, size_t size) {
    if (m_md5)
        m_md5->Update(static_cast<const uint8_t*>(data), size);
    if (m_sha256)
        m_sha256->Update(data, size);
}

void ExtractionDigests::FileWritten(const std::wstring& name) {
    if (m_onWritten)
        m_onWritten(name);
    // The extraction runs in the destination folder, where the name is relative.
    if (m_md5) {
        uint8_t digest[platform::kMd5DigestSize];
        if (m_md5->Finish(digest) && RecordWrittenMd5(name, digest))
            ++m_recorded;
    }
    if (m_sha256) {
        uint8_t digest[platform::kSha256Size];
        if (m_sha256->Finish(digest) && RecordWrittenSha256(name, digest))
            ++m_recorded;
    }
    m_md5.reset();
    m_sha256.reset();
}

void ExtractionDigests::FileAbandoned(const std::wstring& name) {
    m_md5.reset();
    m_sha256.reset();
    // A digest recorded for an earlier entry of the same name no longer describes it.
    ForgetRecordedMd5(name);
}
