#pragma once
// Sees every piece of a transfer's body before it is written, so that a check (a size
// limit, a digest) runs while the data streams. Answering false ends the transfer with
// a write error, and the caller's destination is deleted as for any failed transfer.
#include <cstddef>

class BodyCheck {
public:
    virtual ~BodyCheck() = default;
    virtual bool Accept(const char* data, size_t size) = 0;
    // Forgets every piece seen so far: a resumed transfer that the host answers from
    // the start feeds the body again from its first byte. False when the check cannot
    // start over; such a transfer then fails instead of resuming or starting again.
    virtual bool Restart() { return false; }
    // After the body arrived whole: whether it is the body asked for. A body refused here
    // counts as the answering host's failure when a mirror is left to ask (the body is
    // dropped and asked from the next host); from the last host it is answered as it came,
    // for the caller to refuse.
    virtual bool Whole() { return true; }
};

// Cuts a body that would pass a fixed number of bytes.
class BodySizeLimit : public BodyCheck {
public:
    explicit BodySizeLimit(size_t limit) : _limit(limit), _left(limit) {}
    bool Accept(const char*, size_t size) override {
        if (size > _left) {
            _exceeded = true;
            return false;
        }
        _left -= size;
        return true;
    }
    bool Restart() override {
        _left = _limit;
        _exceeded = false;
        return true;
    }
    // Whether the body was cut for passing the limit.
    bool Exceeded() const { return _exceeded; }

private:
    size_t _limit;
    size_t _left;
    bool _exceeded = false;
};
