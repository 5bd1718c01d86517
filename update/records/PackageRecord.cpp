/*
 * Remembers which manifest and launch list an installed package came from, as two MD5 texts in a
 * small file. PackageRecordNames compares those texts with the digests a caller has now, and every
 * doubt counts as no match.
 */
#include "update/records/PackageRecord.h"

#include "platform/Files.h"
#include "sys/Log.h"
#include "update/digests/FileMd5.h"
#include "update/manifest/HostTextFile.h"

#include <cstdio>

namespace {

const wchar_t kRecordFile[] = L"\\launcher_package.txt";
const wchar_t kManifestKey[] = L"manifest";
const wchar_t kListKey[] = L"list";
constexpr HostTextLimits kRecordLimits{4 * 1024, 1024, 16};

} // namespace

std::wstring ManifestDigest(const std::wstring& manifestPath) {
    std::wstring digest;
    if (ComputeFileMd5(manifestPath, digest) != FileMd5Result::Computed)
        return L"";
    return digest;
}

bool PackageRecordNames(const std::wstring& installDir, const std::wstring& manifestDigest,
                        const std::wstring& listDigest) {
    // The empty text ManifestDigest returns on failure is turned down here, before the file is
    // read.
    if (installDir.empty() || !IsMd5Text(manifestDigest))
        return false;
    KeyValueMap record;
    if (ReadHostTextFile(installDir + kRecordFile, record, L':', kRecordLimits) !=
        HostTextRead::Read)
        return false;
    const auto manifest = record.find(kManifestKey);
    // Compared as text, so the same digest in another letter case does not match.
    if (manifest == record.end() || manifest->second != manifestDigest)
        return false;
    // Without a list digest the manifest alone decides.
    if (listDigest.empty())
        return true;
    const auto list = record.find(kListKey);
    return list != record.end() && list->second == listDigest;
}

bool WritePackageRecord(const std::wstring& installDir, const std::wstring& manifestDigest,
                        const std::wstring& listDigest) {
    // Refuses what PackageRecordNames could not match later, and keeps the narrowing to char below
    // within ASCII.
    if (installDir.empty() || !IsMd5Text(manifestDigest) || !IsMd5Text(listDigest))
        return false;
    // Written beside its place, then moved over it: a record is whole or absent.
    const std::wstring path = installDir + kRecordFile;
    const std::wstring temporary = path + L".new";
    bool written = false;
    {
        platform::FileStream out = platform::OpenFile(temporary, "wb");
        if (out) {
            // Both digests are ASCII (checked above).
            const std::string text =
                "manifest:" + std::string(manifestDigest.begin(), manifestDigest.end()) +
                "\nlist:" + std::string(listDigest.begin(), listDigest.end()) + "\n";
            // After a short write fclose is skipped and the stream is closed at the end of the
            // block, before the temporary file is deleted.
            written = std::fwrite(text.data(), 1, text.size(), out.get()) == text.size() &&
                      std::fclose(out.release()) == 0;
        }
    }
    if (written && platform::MoveFileReplacing(temporary, path))
        return true;
    platform::DeleteFile(temporary);
    LogText(L"cannot write the package record " + path);
    return false;
}
