/*
 * Reads and rewrites the values file of one key as a whole. ReadValues loads the text, checks its
 * header and parses it line by line into StoredValue entries. UpdateValues is the way to change
 * them: it locks the folder, reads, lets the callback edit the vector, and passes it to
 * WriteValues, which replaces the file by a rename. Readers take no lock, because the rename shows
 * them either the old file or the new one.
 */
#include "platform/linux/RegistryStore.h"

#include "platform/ErrorCodes.h"
#include "platform/linux/HostFs.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::registry {

namespace {

constexpr const char* kHeader = "varnoq-registry 1";
constexpr off_t kMaxFileSize = 16 * 1024 * 1024;

// Hex keeps colons and newlines in names or data from being taken for separators.
std::string ToHex(const std::string& bytes) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

// Accepts lower case only, which is what ToHex writes.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool FromHex(const std::string& text, std::string& bytes) {
    if (text.size() % 2)
        return false;
    bytes.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = HexDigit(text[i]);
        const int lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

// "52756e:4:0100" gives the name "Run", type 4 and the bytes 01 00. An empty name or empty data is
// valid. On false, value may already hold a name, so the caller must drop it.
bool ParseLine(const std::string& line, StoredValue& value) {
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos)
        return false;
    const std::string typeText = line.substr(first + 1, second - first - 1);
    // UINT32_MAX has ten digits, and ten digits can't overflow strtoull, so the range check below
    // sees the true number.
    if (typeText.empty() || typeText.size() > 10 ||
        typeText.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long long type = std::strtoull(typeText.c_str(), nullptr, 10);
    std::string data;
    if (type > UINT32_MAX || !FromHex(line.substr(0, first), value.name) ||
        !FromHex(line.substr(second + 1), data))
        return false;
    value.type = static_cast<uint32_t>(type);
    value.data.assign(data.begin(), data.end());
    return true;
}

bool ReadWhole(const std::string& file, std::string& content) {
    // O_NOFOLLOW makes the open fail when the file itself is a symbolic link.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxFileSize;
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        content.append(buffer, static_cast<size_t>(n));
        // Checked again while reading, since the file may grow after fstat. On false, content may
        // hold a partial text.
        ok = content.size() <= static_cast<size_t>(kMaxFileSize);
    }
    ::close(fd);
    return ok;
}

bool WriteAll(int fd, const std::string& content) {
    size_t done = 0;
    while (done < content.size()) {
        // A write may take only part of the data, so each round continues at done.
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

long WriteValues(const std::string& file, const std::vector<StoredValue>& values) {
    std::string content = std::string(kHeader) + "\n";
    for (const StoredValue& value : values)
        content += ToHex(value.name) + ":" + std::to_string(value.type) + ":" +
                   ToHex(std::string(value.data.begin(), value.data.end())) + "\n";

    // The temporary file lies in the same folder because rename is atomic only within one file
    // system. mkostemp puts the real name into temp, which the rename and unlink below rely on.
    std::string temp = file + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        host::SetErrorFromErrno(errno, temp);
        return GetLastError();
    }
    // Data is synced before the rename, so a crash can't leave the final name on a file whose
    // contents never reached the disk.
    const bool written = WriteAll(fd, content) && ::fsync(fd) == 0;
    // Saved at once because close may change errno.
    const int writeErrno = errno;
    ::close(fd);
    if (!written || ::rename(temp.c_str(), file.c_str()) != 0) {
        host::SetErrorFromErrno(written ? errno : writeErrno, file);
        ::unlink(temp.c_str());
        return GetLastError();
    }
    return kErrorSuccess;
}

} // namespace

std::vector<StoredValue> ReadValues(const std::string& file) {
    std::vector<StoredValue> values;
    std::string content;
    if (!ReadWhole(file, content))
        return values;
    size_t start = 0;
    bool header = true;
    while (start < content.size()) {
        const size_t end = content.find('\n', start);
        if (end == std::string::npos)
            break; // a line cut short is no value
        const std::string line = content.substr(start, end - start);
        start = end + 1;
        if (header) {
            if (line != kHeader)
                return values;
            header = false;
            continue;
        }
        StoredValue value;
        // Of two names that differ only in case, the first line wins.
        if (ParseLine(line, value) && !FindValue(values, value.name))
            values.push_back(std::move(value));
    }
    return values;
}

// The result points into values and is good only until the vector changes.
const StoredValue* FindValue(const std::vector<StoredValue>& values, const std::string& name) {
    const std::string folded = host::CaseFolded(name);
    for (const StoredValue& value : values)
        if (host::CaseFolded(value.name) == folded)
            return &value;
    return nullptr;
}

StoredValue* FindValue(std::vector<StoredValue>& values, const std::string& name) {
    return const_cast<StoredValue*>(
        FindValue(static_cast<const std::vector<StoredValue>&>(values), name));
}

long UpdateValues(const std::string& file,
                  const std::function<long(std::vector<StoredValue>&)>& change) {
    const std::string folder = host::ParentOf(file);
    if (!host::FolderAcceptsChanges(folder))
        return GetLastError();
    // The folder lock keeps two writers from losing each other's values.
    const int lock = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock < 0) {
        host::SetErrorFromErrno(errno, folder);
        return GetLastError();
    }
    // The lock is on the folder because each write replaces the file: a lock on the file would
    // stay with the old one, and the next writer would lock another. Closing the descriptor
    // releases it.
    while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
    std::vector<StoredValue> values = ReadValues(file);
    long result = change(values);
    if (result == kErrorSuccess)
        result = WriteValues(file, values);
    ::close(lock);
    return result;
}

} // namespace platform::registry
