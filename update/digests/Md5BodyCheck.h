#pragma once
// The MD5 of a download taken while it streams, so a single file is checked against its
// list text without reading it again before it is moved into place, and the checks after
// the move answer from the record of digests this run has taken.
#include "net/BodyCheck.h"
#include "platform/Md5Stream.h"

#include <memory>
#include <string>

class Md5BodyCheck : public BodyCheck {
public:
    Md5BodyCheck() : _md5(std::make_unique<platform::Md5Stream>()) {}
    // A check whose whole body must match this list text (Whole()).
    explicit Md5BodyCheck(std::wstring expected) : Md5BodyCheck() {
        _expected = std::move(expected);
    }

    bool Accept(const char* data, size_t size) override;
    bool Restart() override;
    // Whether the digest matches the expected list text (true when none is given).
    bool Whole() override;

    // After the transfer: the digest of every byte accepted; false when the library
    // failed. Call once (after Whole(), it answers Whole()'s digest).
    bool Finish(uint8_t (&digest)[platform::kMd5DigestSize]);

    // 32 lower-case hexadecimal digits.
    static std::wstring HexText(const uint8_t (&digest)[platform::kMd5DigestSize]);

private:
    std::unique_ptr<platform::Md5Stream> _md5;
    std::wstring _expected;
    bool _finished = false; // Whole() took the digest
    bool _finishedWell = false;
    uint8_t _digest[platform::kMd5DigestSize] = {};
};
