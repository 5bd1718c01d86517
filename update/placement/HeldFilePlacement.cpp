#include "update/placement/HeldFilePlacement.h"

#include "platform/ErrorCodes.h"
#include "platform/Files.h"
#include "platform/Md5Stream.h"
#include "sys/FileHelpers.h"
#include "sys/Log.h"
#include "update/digests/DigestRecord.h"
#include "update/digests/FileMd5.h"
#include "update/digests/Md5BodyCheck.h"
#include "update/placement/PartInPlace.h"

#include <cstdio>

namespace {

// The part, emptied or made; its folder is made only when the part cannot be opened
// for want of it (many files in few folders).
platform::FileStream OpenPart(const std::wstring& partPath) {
    platform::FileStream stream = platform::OpenFile(partPath, "wb");
    if (stream || platform::GetLastError() != platform::kErrorPathNotFound)
        return stream;
    const size_t slash = partPath.rfind(L'\\');
    if (slash == std::wstring::npos || !CreateDirectoryChain(partPath.substr(0, slash)))
        return stream;
    return platform::OpenFile(partPath, "wb");
}

enum class PartWrite { Written, NotOpened, Failed };

PartWrite WritePart(const HeldFile& file) {
    platform::FileStream stream = OpenPart(file.partPath);
    if (!stream)
        return PartWrite::NotOpened;
    std::setvbuf(stream.get(), nullptr, _IONBF, 0); // one write of the whole body
    const std::vector<char>& bytes = file.body.bytes;
    const bool written =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), stream.get()) == bytes.size();
    const bool closed = std::fclose(stream.release()) == 0;
    return written && closed ? PartWrite::Written : PartWrite::Failed;
}

} // namespace

PlacementOutcome PlaceHeldFile(const HeldFile& file) {
    const bool checked = IsMd5Text(file.md5);
    uint8_t digest[platform::kMd5DigestSize] = {};
    if (checked) {
        platform::Md5Stream md5;
        md5.Update(reinterpret_cast<const uint8_t*>(file.body.bytes.data()),
                   file.body.bytes.size());
        if (!md5.Finish(digest) || !Md5TextMatches(file.md5, Md5BodyCheck::HexText(digest))) {
            LogText(L"fetched " + file.path +
                    L" does not match its MD5 text; the installed copy is kept");
            platform::DeleteFile(file.partPath);
            return PlacementOutcome::DigestMismatch;
        }
    }
    const PartWrite write = WritePart(file);
    if (write != PartWrite::Written) {
        // Whatever a failed write left under the temporary name is never moved. A part
        // that cannot be opened at all is logged only, as for a streamed body.
        LogText(L"write to local file error  : " + file.partPath);
        platform::DeleteFile(file.partPath);
        return write == PartWrite::Failed ? PlacementOutcome::WriteFailed
                                          : PlacementOutcome::NotPlaced;
    }
    if (const PartPut put = PutPartInPlace(file.partPath, file.localPath); put != PartPut::Placed)
        return put == PartPut::InUse ? PlacementOutcome::InUse : PlacementOutcome::NotPlaced;
    // The checks after the fetches answer from this digest instead of reading the file.
    if (checked)
        RecordWrittenMd5(file.localPath, digest);
    return PlacementOutcome::Placed;
}
