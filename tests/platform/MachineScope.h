#pragma once
// A machine for one test: drive C: and D: as fresh host folders, the registry in a
// folder of its own, and no temporary-folder setting from outside.
#include "tests/support/TempDir.h"

#include <string>

namespace platformtest {

class MachineScope {
public:
    MachineScope()
        : m_c(m_root / "c"), m_d(m_root / "d"),
          m_drives("VARNOQ_DRIVES", "C=" + m_c + ":fixed;D=" + m_d + ":fixed"),
          m_registry("VARNOQ_REGISTRY", m_root / "registry") {
        testsupport::WriteHostFile(m_c + "/.keep", "");
        testsupport::WriteHostFile(m_d + "/.keep", "");
    }

    const std::string& C() const { return m_c; } // host folder of C:
    const std::string& D() const { return m_d; } // host folder of D:
    std::string Root() const { return m_root.Path(); }

private:
    testsupport::TempDir m_root;
    std::string m_c;
    std::string m_d;
    testsupport::EnvScope m_drives;
    testsupport::EnvScope m_registry;
};

} // namespace platformtest
