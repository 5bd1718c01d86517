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

    bool Accept(const char* data, size_t size) override;
    bool Restart() override;

    // After the transfer: the digest of every byte accepted; false when the library
    // failed. Call once.
    bool Finish(uint8_t (&digest)[platform::kMd5DigestSize]);

    // 32 lower-case hexadecimal digits.
    static std::wstring HexText(const uint8_t (&digest)[platform::kMd5DigestSize]);

private:
    std::unique_ptr<platform::Md5Stream> _md5;
};
