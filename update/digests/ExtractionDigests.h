#pragma once
// Digests every file a package extraction writes while it is written, into the record
// of digests this run has taken (DigestRecord.h): the check after the extraction then
// reads none of them again.
#include "archive/UnzipToDirectory.h"
#include "platform/Md5Stream.h"
#include "platform/Sha256.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class ExtractionDigests : public ExtractionWatcher {
public:
    // The digest the check after the extraction asks for: MD5 for the launch list, SHA-256
    // for a signed release's list.
    enum class Kind { Md5, Sha256 };
    explicit ExtractionDigests(Kind kind = Kind::Md5) : m_kind(kind) {}

    void FileBegins(const std::wstring& name) override;
    void FileBytes(const void* data, size_t size) override;
    void FileWritten(const std::wstring& name) override;
    void FileAbandoned(const std::wstring& name) override;

    // Files whose digest was recorded.
    size_t Recorded() const { return m_recorded; }

    // Called with the name of every file written whole (as in the archive).
    void OnFileWritten(std::function<void(const std::wstring&)> onWritten) {
        m_onWritten = std::move(onWritten);
    }

    // Entries whose names refuse answers true for are not written (the engine's records).
    void RefuseNames(std::function<bool(const std::wstring&)> refuse) {
        m_refuse = std::move(refuse);
    }
    bool Refuses(const std::wstring& name) const override { return m_refuse && m_refuse(name); }
    void FileRefused(const std::wstring& name) override { m_refused.push_back(name); }
    // The entries not written because their names were refused, in the archive's order.
    const std::vector<std::wstring>& Refused() const { return m_refused; }

private:
    const Kind m_kind;
    std::unique_ptr<platform::Md5Stream> m_md5;
    std::unique_ptr<platform::Sha256Stream> m_sha256;
    size_t m_recorded = 0;
    std::function<bool(const std::wstring&)> m_refuse;
    std::function<void(const std::wstring&)> m_onWritten;
    std::vector<std::wstring> m_refused;
};
