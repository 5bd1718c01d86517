#pragma once
// The check of a download that a signed release pins: the body is cut as soon as it
// would pass the signed size, and its SHA-256 is computed while it streams, so no
// second reading is needed to know whether it may be put in place.
#include "net/BodyCheck.h"
#include "update/signed/Sha256OnTheSide.h"
#include "update/signed/SignedDigest.h"

#include <memory>
#include <optional>

class SignedBodyCheck : public BodyCheck {
public:
    // From this signed size on, the digest is taken on a thread of its own beside the
    // transfer (a package); below it, as the pieces come (lists, single files).
    static constexpr uint64_t kDigestOnTheSideFrom = 16 * 1024 * 1024;

    explicit SignedBodyCheck(const SignedDigest& expected) : _expected(expected) { Start(); }

    bool Accept(const char* data, size_t size) override;
    bool Restart() override;
    bool Whole() override { return Matches(); }

    // After the transfer: whether exactly the signed bytes arrived (taken once, then
    // answered again).
    bool Matches();
    // Whether the host sent more than the signed size (the transfer was cut).
    bool Overran() const { return _overran; }
    uint64_t Received() const { return _received; }

private:
    void Start();

    SignedDigest _expected;
    std::unique_ptr<Sha256OnTheSide> _sha;
    uint64_t _received = 0;
    bool _overran = false;
    std::optional<bool> _matches; // once taken
};
