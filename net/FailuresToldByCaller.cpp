/*
 * Sets a per-thread flag and restores the value found before, so nested objects must end in
 * reverse order.
 */
#include "net/FailuresToldByCaller.h"

namespace {
thread_local bool t_toldByCaller = false;
} // namespace

FailuresToldByCaller::FailuresToldByCaller() : m_before(t_toldByCaller) {
    t_toldByCaller = true;
}

FailuresToldByCaller::~FailuresToldByCaller() {
    t_toldByCaller = m_before;
}

bool FailuresToldByCaller::Active() {
    return t_toldByCaller;
}
