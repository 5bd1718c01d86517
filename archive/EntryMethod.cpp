/*
 * Decides from an entry's header alone whether its data can be read, and words the reason when it
 * cannot. The method names serve only that message, so adding one makes no further method
 * readable.
 */
#include "archive/EntryMethod.h"

namespace {

constexpr unsigned long kEncryptedFlag = 0x1;

const char* MethodName(unsigned long method) {
    switch (method) {
    case 1:
        return "Shrink";
    case 2:
    case 3:
    case 4:
    case 5:
        return "Reduce";
    case 6:
        return "Implode";
    case 9:
        return "Deflate64";
    case 10:
        return "PKWARE Implode";
    case 12:
        return "BZip2";
    case 14:
        return "LZMA";
    case 18:
        return "IBM TERSE";
    case 19:
        return "IBM LZ77";
    case 93:
        return "Zstandard";
    case 94:
        return "MP3";
    case 95:
        return "XZ";
    case 96:
        return "JPEG";
    case 97:
        return "WavPack";
    case 98:
        return "PPMd";
    case 99:
        return "AES";
    default:
        return "unknown";
    }
}

} // namespace

std::string UnreadableEntryReason(const unz_file_info64& info) {
    // Tested before the method, since an encrypted entry can still name a readable one.
    if (info.flag & kEncryptedFlag)
        return "encrypted";
    if (info.compression_method == 0 || info.compression_method == Z_DEFLATED)
        return std::string();
    // Method 12 gives "compression method 12 (BZip2)"; an unlisted 20 gives "compression method 20
    // (unknown)".
    return "compression method " + std::to_string(info.compression_method) + " (" +
           MethodName(info.compression_method) + ")";
}
