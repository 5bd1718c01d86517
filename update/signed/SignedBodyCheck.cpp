/*
 * Counts and digests a body as it arrives, then compares both with the expected values.
 */
#include "update/signed/SignedBodyCheck.h"

void SignedBodyCheck::Start() {
    _sha.reset(); // its thread ends before another starts
    _sha = std::make_unique<Sha256OnTheSide>(_expected.size >= kDigestOnTheSideFrom);
}

bool SignedBodyCheck::Accept(const char* data, size_t size) {
    // Subtracting avoids overflow, since _received never passes the expected size. With 10
    // expected and 8 received, a piece of 3 is refused whole.
    if (size > _expected.size - _received) {
        _overran = true;
        return false;
    }
    _sha->Update(data, size);
    _received += size;
    return true;
}

bool SignedBodyCheck::Restart() {
    Start();
    _received = 0;
    _overran = false;
    _matches.reset();
    return true;
}

bool SignedBodyCheck::Matches() {
    if (!_matches) {
        SignedDigest actual;
        actual.size = _received;
        // Finish may run only once, hence the stored result.
        _matches = !_overran && _sha->Finish(actual.sha256) && actual == _expected;
    }
    return *_matches;
}
