#pragma once
// One temporary folder ("TMP") for the whole test process, so that LogText's file is
// made there and not in the user's folders, and a reader for that log. Each test
// program registers it once with RegisterProcessLog().
#include "sys/Log.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace testsupport {

class ProcessLogEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        m_dir = std::make_unique<TempDir>();
        SetProcessEnvironment("TMP", m_dir->Path());
        Folder() = m_dir->Path();
    }
    void TearDown() override {
        CloseLog();
        m_dir.reset();
    }
    static std::string& Folder() {
        static std::string folder;
        return folder;
    }

private:
    std::unique_ptr<TempDir> m_dir;
};

inline bool RegisterProcessLog() {
    ::testing::AddGlobalTestEnvironment(new ProcessLogEnvironment);
    return true;
}

// Everything LogText wrote in this process so far.
inline std::string ProcessLogContents() {
    std::string all;
    std::error_code ec;
    for (const auto& entry :
         std::filesystem::directory_iterator(ProcessLogEnvironment::Folder(), ec))
        if (entry.path().filename().string().rfind("tovr_log_", 0) == 0)
            all += ReadHostFile(entry.path().string());
    return all;
}

} // namespace testsupport
