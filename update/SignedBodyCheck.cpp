/*
 * Digests a body as it arrives and compares its size and SHA-256 with the expected ones; Start
 * picks the one digest object that Accept and Matches use.
 */
#include "update/SignedBodyCheck.h"

void SignedBodyCheck::Start() {
    _sha.reset();
    _shaOnTheSide.reset();
    if (_expected.size >= kDigestOnTheSideFrom)
        _shaOnTheSide = std::make_unique<Sha256OnTheSide>();
    else
        _sha = std::make_unique<platform::Sha256Stream>();
}

bool SignedBodyCheck::Accept(const char* data, size_t size) {
    // Subtracting cannot overflow as a sum could, since _received never passes the expected size:
    // with 100 expected and 90 received, 11 more are refused uncounted.
    if (size > _expected.size - _received) {
        _overran = true;
        return false;
    }
    if (_shaOnTheSide)
        _shaOnTheSide->Update(data, size);
    else
        _sha->Update(data, size);
    _received += size;
    return true;
}

bool SignedBodyCheck::Restart() {
    Start();
    _received = 0;
    _overran = false;
    return true;
}

bool SignedBodyCheck::Matches() {
    SignedDigest actual;
    actual.size = _received;
    if (_overran)
        return false;
    const bool digested =
        _shaOnTheSide ? _shaOnTheSide->Finish(actual.sha256) : _sha->Finish(actual.sha256);
    return digested && actual == _expected;
}
