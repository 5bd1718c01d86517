/*
 * Hashes the game files on a small pool of threads that draw indexes from one atomic counter, so
 * each GameFile is written by a single thread. The first failure becomes the result and stops the
 * other threads before their next file.
 */
#include "GameHashing.h"

#include "FileIo.h"
#include "StopRequest.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace publish {

Outcome HashGameFiles(std::vector<GameFile>& files, bool withSha256) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex errorLock;
    Outcome error;
    auto work = [&] {
        std::vector<char> buffer(kIoBufferBytes);
        // A stop request ends the loop without setting failed, so Success alone does not mean that
        // each file was hashed.
        for (std::size_t i = next++; i < files.size() && !failed && !StopFlag(); i = next++) {
            GameFile& file = files[i];
            std::uint64_t bytes = 0;
            std::string errorText;
            bool ok = Md5OfFile(file.hostPath, buffer.data(), file.md5, bytes, errorText,
                                withSha256 ? &file.sha256 : nullptr, &file.crc32);
            if (ok && bytes != file.size)
                errorText = "changed while it was being read; publish again", ok = false;
            if (!ok) {
                std::lock_guard lock(errorLock);
                if (!failed.exchange(true))
                    error = Outcome::Refused("varnoq-publish: cannot read " +
                                             file.hostPath.string() + ": " + errorText);
            }
        }
    };
    // hardware_concurrency may report 0, hence the lower bound. With 4 threads the pool holds 3,
    // as the calling thread works too.
    unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (auto& thread : pool)
        thread.join();
    return failed ? error : Outcome::Success();
}

} // namespace publish
