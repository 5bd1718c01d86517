#pragma once
// A buffer for reading one file through, lent from a pool that lasts as long as the
// process. Allocating one per file costs more than reading a small file, and one kept
// per thread (thread_local) is destroyed when its thread ends, which the Windows build's
// runtime (mingw-w64, winpthreads) did not always survive: worker threads end there
// many times a run.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

class ReadBuffer {
public:
    static constexpr size_t kSize = 256 * 1024;

    ReadBuffer();  // one from the pool, or a new one (not zero-filled)
    ~ReadBuffer(); // back to the pool
    ReadBuffer(const ReadBuffer&) = delete;
    ReadBuffer& operator=(const ReadBuffer&) = delete;

    uint8_t* get() const { return m_bytes.get(); }

private:
    std::unique_ptr<uint8_t[]> m_bytes;
};

} // namespace platform
