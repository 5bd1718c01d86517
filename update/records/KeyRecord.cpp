/*
 * Stores the accepted key statement as three "name:value" lines, with the keys in hex, and reads
 * them back by name, so their order does not matter. A record is used whole or not at all: one bad
 * line makes it Damaged and resets the result.
 */
#include "update/records/KeyRecord.h"

#include "platform/Files.h"
#include "update/KeyValueMap.h"
#include "update/digests/HexDigest.h"
#include "update/records/RecordFile.h"
#include "update/signed/SignedDigest.h"

// Brings its own leading backslash, unlike kFileRecordFile.
const wchar_t* const kKeyRecordFile = L"\\varnoq-keys-accepted.txt";

namespace {

std::string HexOf(const ReleasePublicKey& key) {
    static const char* const hex = "0123456789abcdef";
    std::string text;
    for (uint8_t b : key.bytes) {
        // High half first: the byte 0x3f becomes "3f".
        text += hex[b >> 4];
        text += hex[b & 15];
    }
    return text;
}

bool KeyOf(const KeyValueMap& lines, const wchar_t* name, ReleasePublicKey& key) {
    const auto it = lines.find(name);
    return it != lines.end() && ParseHexDigest(it->second, key.bytes, sizeof key.bytes);
}

} // namespace

KeyRecordRead ReadKeyRecord(const std::wstring& installDir, KeyRecord& record) {
    record = KeyRecord();
    const std::wstring path = installDir + kKeyRecordFile;
    if (platform::GetFileAttributes(path) == platform::kInvalidFileAttributes)
        return KeyRecordRead::Missing;
    KeyValueMap lines;
    uint64_t version = 0;
    ReadKeyValueFile(path, lines, L':');
    const auto it = lines.find(L"version");
    // Version 0 is refused because in a KeyRecord it means that no statement was accepted. A file
    // that yields no lines also ends here, as Damaged.
    if (it == lines.end() || !ParseByteCount(it->second, version) || version == 0 ||
        !KeyOf(lines, L"anchor", record.anchor) || !KeyOf(lines, L"root", record.root)) {
        // The anchor may already be filled in when the root fails, so the whole record is reset.
        record = KeyRecord();
        return KeyRecordRead::Damaged;
    }
    record.version = static_cast<int64_t>(version);
    return KeyRecordRead::Read;
}

bool WriteKeyRecord(const std::wstring& installDir, const KeyRecord& record) {
    return WriteRecordWhole(installDir + kKeyRecordFile,
                            "anchor:" + HexOf(record.anchor) +
                                "\nversion:" + std::to_string(record.version) +
                                "\nroot:" + HexOf(record.root) + "\n");
}
