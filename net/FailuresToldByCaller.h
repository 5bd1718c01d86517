#pragma once
// For its lifetime on the calling thread, a failed transfer is only logged: the caller
// tells the player what the failure means (a file the host need not have, such as the
// key statement of a site without one, is no error at all).
class FailuresToldByCaller {
public:
    FailuresToldByCaller();
    ~FailuresToldByCaller();
    FailuresToldByCaller(const FailuresToldByCaller&) = delete;
    FailuresToldByCaller& operator=(const FailuresToldByCaller&) = delete;

    // Whether one lives on the calling thread.
    static bool Active();

private:
    bool m_before;
};
