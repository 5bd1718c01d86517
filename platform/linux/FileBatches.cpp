#include "platform/FileBatches.h"

#include "platform/ErrorCodes.h"
#include "platform/linux/HostFs.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <liburing.h>
#include <memory>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

namespace {

std::atomic<bool> g_batching{true};

// Files taken to the system at once: each step of a round (open, read, close) is one
// call for all of them; the status of each opened file is asked directly between.
constexpr unsigned kFilesPerRound = 256;
// The first read of each small file of a round goes into one shared buffer; a file
// that does not fit, or has more, is read on with single reads.
constexpr size_t kSharedBufferBytes = 1024 * 1024;
constexpr uint64_t kSmallFileBytes = 64 * 1024;
constexpr size_t kChunkBytes = 256 * 1024;

// The kernel grows a process's descriptor table only after an RCU grace period (5 to
// 60 ms measured here) whenever more than one thread shares the table. A round holds up
// to kFilesPerRound files open on each thread of a pass (two for the checks), so a
// launcher's first check after its fetches stalled twice in mid-check, a fifth of a
// small update. The table is grown once before main, while the process has one thread
// and growing it costs microseconds; it never shrinks.
constexpr int kDescriptorRoom = 1024;

struct DescriptorRoom {
    DescriptorRoom() {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < 2)
            return;
        const int highest = static_cast<int>(
            std::min<rlim_t>(limit.rlim_cur, static_cast<rlim_t>(kDescriptorRoom)) - 1);
        // F_DUPFD takes the lowest free number at or above highest: nothing open is
        // replaced, and the copy is closed at once.
        const int probe = ::open("/", O_PATH | O_CLOEXEC);
        if (probe < 0)
            return;
        const int high = ::fcntl(probe, F_DUPFD_CLOEXEC, highest);
        if (high >= 0)
            ::close(high);
        ::close(probe);
    }
};
const DescriptorRoom g_descriptorRoom;

// One io_uring of a thread.
class Ring {
public:
    Ring() { m_ready = ::io_uring_queue_init(kFilesPerRound, &m_ring, 0) == 0; }
    ~Ring() {
        if (m_ready)
            ::io_uring_queue_exit(&m_ring);
    }
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;

    explicit operator bool() const { return m_ready; }

    // Room for one request; at most kFilesPerRound between two Complete calls.
    io_uring_sqe* Next(uint64_t tag) {
        io_uring_sqe* sqe = ::io_uring_get_sqe(&m_ring);
        ::io_uring_sqe_set_data64(sqe, tag);
        ++m_pending;
        return sqe;
    }

    // Hands the requests over and waits for all their answers: done(tag, result) for
    // each. False when the system failed the ring itself (the answers still missing
    // are then lost).
    template <typename Done> bool Complete(Done&& done) {
        while (m_pending > 0) {
            const int submitted = ::io_uring_submit_and_wait(&m_ring, m_pending);
            if (submitted < 0 && submitted != -EINTR && submitted != -EAGAIN &&
                submitted != -EBUSY) {
                m_pending = 0;
                return false;
            }
            io_uring_cqe* cqe = nullptr;
            unsigned head = 0;
            unsigned seen = 0;
            io_uring_for_each_cqe(&m_ring, head, cqe) {
                done(::io_uring_cqe_get_data64(cqe), cqe->res);
                ++seen;
            }
            ::io_uring_cq_advance(&m_ring, seen);
            m_pending -= seen;
        }
        return true;
    }

private:
    io_uring m_ring{};
    bool m_ready = false;
    unsigned m_pending = 0;
};

// The calling thread's ring, kept for its later batches (a pass over a long list hands
// over thousands); null where the system refuses one. Dropped once it failed.
thread_local std::unique_ptr<Ring> t_ring;

Ring* ThreadRing() {
    if (!t_ring || !*t_ring)
        t_ring = std::make_unique<Ring>();
    return *t_ring ? t_ring.get() : nullptr;
}

struct Slot {
    enum Step { InTurn, Opening, Opened, Reading, Done } step = InTurn;
    std::shared_ptr<const int> folder; // held until the open has been answered
    std::string host;                  // the name opened (relative to folder when held)
    int fd = -1;
    struct statx status {};
    size_t bufferAt = 0;
    unsigned asked = 0; // bytes asked by the shared read; 0 when none
    int got = 0;
};

// The paths of a round mapped as spelled and their kept parents found: one look at the
// drive table for the round, and one at the kept folders for each run of paths in one
// folder (a list names the files of a folder one after another), instead of one of each
// for every file, which two threads would contend for.
class RoundPaths {
public:
    // AsSpelledHostPath of path into host; then, when host is not empty, what
    // KeptLinkFreeParent answers for it, with folder and name.
    int Map(const std::wstring& path, std::string& host, std::shared_ptr<const int>& folder,
            std::string& name) {
        m_mapper.Map(path, host);
        if (host.empty())
            return kNotMapped;
        const size_t slash = host.rfind('/');
        const std::string_view parent(host.data(), slash == std::string::npos ? 0 : slash);
        const std::string_view last = slash == std::string::npos
                                          ? std::string_view()
                                          : std::string_view(host).substr(slash + 1);
        const bool plain = host[0] == '/' && !last.empty() && last != "." && last != "..";
        if (plain && m_folder && parent == m_parent) {
            folder = m_folder;
            name.assign(last);
            return 0;
        }
        const int walked = host::KeptLinkFreeParent(host, folder, name);
        if (plain && walked == 0 && name == last) {
            m_parent.assign(parent);
            m_folder = folder;
        } else {
            m_folder.reset();
        }
        return walked;
    }

    static constexpr int kNotMapped = -3;

private:
    host::AsSpelledMapper m_mapper;
    std::string m_parent;
    std::shared_ptr<const int> m_folder;
};

FileStamp StampOf(const struct statx& st) {
    const auto ns = [](const statx_timestamp& t) {
        return int64_t{t.tv_sec} * 1000000000 + int64_t{t.tv_nsec};
    };
    return {static_cast<uint64_t>(makedev(st.stx_dev_major, st.stx_dev_minor)),
            static_cast<uint64_t>(st.stx_ino), static_cast<uint64_t>(st.stx_size), ns(st.stx_mtime),
            ns(st.stx_ctime)};
}

// The content of an opened file from offset on, as ReadFileInTurn reads it.
bool ReadOn(int fd, size_t index, uint64_t offset, uint64_t sizeAtOpen, BatchFileReader& reader) {
    thread_local const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(kChunkBytes);
    for (;;) {
        const ssize_t got = ::pread(fd, buffer.get(), kChunkBytes, static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            host::SetErrorFromErrno(errno);
            return false;
        }
        if (got == 0)
            return true;
        reader.Content(index, buffer.get(), static_cast<size_t>(got));
        offset += static_cast<uint64_t>(got);
        if (static_cast<size_t>(got) < kChunkBytes && offset >= sizeAtOpen)
            return true;
    }
}

// Up to kFilesPerRound files from paths[first]: opened, read and closed in three
// calls, each opened file looked at by a call of its own. A file the batch cannot take
// as spelled (another spelling, an error to report, a folder on the way that is a link)
// is left to ReadFileInTurn, which answers it exactly; so is every file once the ring
// fails. False when it did.
bool ReadRound(Ring& ring, const std::vector<std::wstring>& paths, size_t first, size_t count,
               std::vector<Slot>& slots, uint8_t* shared, BatchFileReader& reader) {
    // Reset in place: the strings keep their rooms from round to round.
    if (slots.size() < count)
        slots.resize(count);
    for (size_t i = 0; i < count; ++i) {
        Slot& slot = slots[i];
        slot.step = Slot::InTurn;
        slot.folder.reset();
        slot.fd = -1;
        slot.status = {};
        slot.bufferAt = 0;
        slot.asked = 0;
        slot.got = 0;
    }
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    RoundPaths mapped;
    thread_local std::string name;
    for (size_t i = 0; i < count; ++i) {
        Slot& slot = slots[i];
        const int walked = mapped.Map(paths[first + i], slot.host, slot.folder, name);
        if (walked == RoundPaths::kNotMapped)
            continue;
        if (walked == host::kNotBelowLinkFreeFolder) {
            ::io_uring_prep_openat(ring.Next(i), AT_FDCWD, slot.host.c_str(), kFlags, 0);
        } else if (walked == 0) {
            slot.host.swap(name);
            ::io_uring_prep_openat(ring.Next(i), *slot.folder, slot.host.c_str(),
                                   kFlags | O_NOFOLLOW, 0);
        } else {
            continue;
        }
        slot.step = Slot::Opening;
    }
    bool ok = ring.Complete([&](uint64_t i, int result) {
        if (result >= 0) {
            slots[i].fd = result;
            slots[i].step = Slot::Opened;
        } else {
            slots[i].step = Slot::InTurn;
        }
    });
    // The status of an opened file is asked directly: it walks no path, and io_uring
    // hands every statx to a worker thread, which cost more than the call itself.
    for (size_t i = 0; i < count && ok; ++i) {
        Slot& slot = slots[i];
        if (slot.step != Slot::Opened)
            continue;
        constexpr unsigned kStamp =
            STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME;
        if (::statx(slot.fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &slot.status) != 0 ||
            (slot.status.stx_mask & kStamp) != kStamp) {
            // Left to the single calls, which answer it as they would.
            ::close(slot.fd);
            slot.fd = -1;
            slot.step = Slot::InTurn;
        }
    }
    size_t used = 0;
    for (size_t i = 0; i < count && ok; ++i) {
        Slot& slot = slots[i];
        if (slot.step != Slot::Opened)
            continue;
        // A folder, FIFO, socket or device is refused unread, as ReadOnlyFile::Open
        // refuses it.
        if (!S_ISREG(slot.status.stx_mode)) {
            ::close(slot.fd);
            slot.fd = -1;
            slot.step = Slot::Done;
            SetLastError(kErrorAccessDenied);
            reader.Finished(first + i, BatchFileEnd::NotOpened);
            continue;
        }
        if (!reader.Opened(first + i, StampOf(slot.status))) {
            slot.step = Slot::Done;
            reader.Finished(first + i, BatchFileEnd::NotRead);
            continue;
        }
        slot.step = Slot::Reading;
        // One byte beyond the size tells a file that grew since from one read whole.
        const uint64_t ask = slot.status.stx_size + 1;
        if (slot.status.stx_size < kSmallFileBytes && used + ask <= kSharedBufferBytes) {
            slot.bufferAt = used;
            slot.asked = static_cast<unsigned>(ask);
            used += ask;
            ::io_uring_prep_read(ring.Next(i), slot.fd, shared + slot.bufferAt, slot.asked, 0);
        }
    }
    ok = ok && ring.Complete([&](uint64_t i, int result) { slots[i].got = result; });
    for (size_t i = 0; i < count; ++i) {
        Slot& slot = slots[i];
        if (slot.step == Slot::InTurn) {
            if (ok) {
                ReadFileInTurn(paths[first + i], first + i, reader);
                slot.step = Slot::Done;
            }
            continue;
        }
        if (slot.step != Slot::Reading || !ok)
            continue;
        const uint64_t size = slot.status.stx_size;
        uint64_t offset = 0;
        bool more = true;
        // A failed shared read is asked again by the single reads, which report it.
        if (slot.asked > 0 && slot.got >= 0) {
            offset = static_cast<uint64_t>(slot.got);
            if (slot.got > 0)
                reader.Content(first + i, shared + slot.bufferAt, offset);
            more = slot.got > 0 && !(offset < slot.asked && offset >= size);
        }
        const bool read = !more || ReadOn(slot.fd, first + i, offset, size, reader);
        slot.step = Slot::Done;
        reader.Finished(first + i, read ? BatchFileEnd::Read : BatchFileEnd::ReadFailed);
    }
    if (ok) {
        for (size_t i = 0; i < count; ++i)
            if (slots[i].fd >= 0)
                ::io_uring_prep_close(ring.Next(i), slots[i].fd);
        // A close the ring did not answer is left open rather than closed twice (the
        // number may belong to another thread's file by then).
        ok = ring.Complete([](uint64_t, int) {});
        if (ok)
            return true;
    } else {
        for (size_t i = 0; i < count; ++i)
            if (slots[i].fd >= 0)
                ::close(slots[i].fd);
    }
    // The ring failed: what the batch had not answered yet is read in turn.
    for (size_t i = 0; i < count; ++i)
        if (slots[i].step != Slot::Done)
            ReadFileInTurn(paths[first + i], first + i, reader);
    return false;
}

// Up to kFilesPerRound look-ups from paths[first] in one call; false when the ring
// failed (the look-ups not answered then are left to the caller).
bool LookUpRound(Ring& ring, const std::vector<std::wstring>& paths, size_t first, size_t count,
                 std::vector<bool>& readable, std::vector<bool>& answered,
                 std::vector<FileStamp>* stamps) {
    struct Look {
        std::shared_ptr<const int> folder; // held until the look-up has been answered
        std::string name;
        struct statx status {};
        bool asked = false;
        int result = -1;
    };
    thread_local std::vector<Look> looks;
    if (looks.size() < count)
        looks.resize(count);
    for (size_t i = 0; i < count; ++i) {
        looks[i].folder.reset();
        looks[i].status = {};
        looks[i].asked = false;
        looks[i].result = -1;
    }
    RoundPaths mapped;
    thread_local std::string host;
    for (size_t i = 0; i < count; ++i) {
        Look& look = looks[i];
        // Only below the link-free folder, through its kept folders: elsewhere the
        // single look-up follows links as an open does.
        if (mapped.Map(paths[first + i], host, look.folder, look.name) != 0)
            continue;
        ::io_uring_prep_statx(ring.Next(i), *look.folder, look.name.c_str(), AT_SYMLINK_NOFOLLOW,
                              STATX_BASIC_STATS, &look.status);
        look.asked = true;
    }
    const bool ok = ring.Complete([&](uint64_t i, int result) { looks[i].result = result; });
    for (size_t i = 0; i < count; ++i)
        looks[i].folder.reset(); // not kept beyond the round
    const uid_t self = host::EffectiveUser();
    for (size_t i = 0; i < count && ok; ++i) {
        const Look& look = looks[i];
        constexpr unsigned kNeeded = STATX_TYPE | STATX_MODE | STATX_UID;
        if (!look.asked || look.result != 0 || (look.status.stx_mask & kNeeded) != kNeeded)
            continue; // missing as spelled, or an error to report: the single look-up
        const mode_t mode = look.status.stx_mode;
        if (!S_ISREG(mode)) {
            // A folder, a link or a special file is never opened.
            answered[first + i] = true;
            continue;
        }
        // Plainly readable as LookUpReadableFile tells it; anything else is left to it.
        constexpr unsigned kStamped = STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_INO;
        if (stamps && (look.status.stx_mask & kStamped) != kStamped)
            continue; // the single look-up tells the stamp
        if (self == 0 || (look.status.stx_uid == self && (mode & S_IRUSR))) {
            readable[first + i] = true;
            answered[first + i] = true;
            if (stamps)
                (*stamps)[first + i] = StampOf(look.status);
        }
    }
    return ok;
}

} // namespace

namespace {

void LookUp(const std::vector<std::wstring>& paths, std::vector<bool>& readable,
            std::vector<FileStamp>* stamps) {
    readable.assign(paths.size(), false);
    if (stamps)
        stamps->assign(paths.size(), FileStamp{});
    std::vector<bool> answered(paths.size(), false);
    if (paths.size() > 1 && g_batching.load(std::memory_order_relaxed)) {
        if (Ring* ring = ThreadRing()) {
            for (size_t next = 0; next < paths.size(); next += kFilesPerRound)
                if (!LookUpRound(*ring, paths, next,
                                 std::min<size_t>(kFilesPerRound, paths.size() - next), readable,
                                 answered, stamps)) {
                    t_ring.reset();
                    break;
                }
        }
    }
    FileStamp stamp;
    for (size_t i = 0; i < paths.size(); ++i)
        if (!answered[i]) {
            readable[i] = LookUpReadableFile(paths[i], stamp);
            if (stamps && readable[i])
                (*stamps)[i] = stamp;
        }
}

} // namespace

void LookUpReadableFiles(const std::vector<std::wstring>& paths, std::vector<bool>& readable) {
    LookUp(paths, readable, nullptr);
}

void LookUpReadableFiles(const std::vector<std::wstring>& paths, std::vector<bool>& readable,
                         std::vector<FileStamp>& stamps) {
    LookUp(paths, readable, &stamps);
}

void ReadFilesWhole(const std::vector<std::wstring>& paths, BatchFileReader& reader) {
    size_t next = 0;
    if (paths.size() > 1 && g_batching.load(std::memory_order_relaxed)) {
        if (Ring* ring = ThreadRing()) {
            thread_local const auto shared =
                std::make_unique_for_overwrite<uint8_t[]>(kSharedBufferBytes);
            thread_local std::vector<Slot> slots;
            while (next < paths.size()) {
                const size_t count = std::min<size_t>(kFilesPerRound, paths.size() - next);
                const bool ok = ReadRound(*ring, paths, next, count, slots, shared.get(), reader);
                next += count;
                if (!ok) {
                    t_ring.reset();
                    break;
                }
            }
            slots.clear(); // the folders they hold are not kept beyond the call
        }
    }
    for (; next < paths.size(); ++next)
        ReadFileInTurn(paths[next], next, reader);
}

bool ReadsFilesInBatches() {
    return g_batching.load(std::memory_order_relaxed);
}

void SetFileBatching(bool on) {
    g_batching.store(on, std::memory_order_relaxed);
}

} // namespace platform
