/*
 * Checks who answers ShowMessageBox: a fixed answer in VARNOQ_MESSAGEBOX, a presenter callback,
 * or, with neither, a default that accepts. The tests point standard error at a file while the box
 * is asked, then compare what was printed with what the caller got back. The presenter is shared
 * by the whole process, so a test that sets one clears it at its end, and the last test relies on
 * that.
 */
#include "platform/MessageBox.h"
#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace platform;
using testsupport::EnvScope;

namespace {

// Captures what is written to standard error while it lives.
class StderrCapture {
public:
    StderrCapture() : m_file(m_dir / "stderr") {
        // Keeps the real standard error under a second number, because dup2 below closes what
        // descriptor 2 referred to.
        m_saved = dup(STDERR_FILENO);
        const int fd = open(m_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~StderrCapture() { Restore(); }
    // Ends the capture before reading, so anything printed after the first call goes to the real
    // standard error.
    std::string Text() {
        Restore();
        return testsupport::ReadHostFile(m_file);
    }

private:
    // Setting m_saved to -1 makes this run once; the destructor after Text() then does nothing.
    void Restore() {
        if (m_saved >= 0) {
            dup2(m_saved, STDERR_FILENO);
            close(m_saved);
            m_saved = -1;
        }
    }
    // Must stay declared before m_file, whose initializer builds its path from it.
    testsupport::TempDir m_dir;
    std::string m_file;
    int m_saved = -1;
};

MessageBoxRequest Request(MessageBoxButtons buttons, bool defaultNo = false) {
    MessageBoxRequest request;
    request.text = L"\u65e0\u6cd5\u521b\u5efaLog\u6587\u4ef6!";
    request.buttons = buttons;
    request.defaultNo = defaultNo;
    return request;
}

} // namespace

TEST(MessageBox, NonInteractiveAnswersAtOnceAndWritesOneLine) {
    // An Ok box gives kIdOk whatever the setting says, while a YesNo box hands the setting back as
    // it is, even "ok".
    struct Case {
        const char* setting;
        MessageBoxButtons buttons;
        int answer;
    } cases[] = {
        {"ok", MessageBoxButtons::Ok, kIdOk},    {"yes", MessageBoxButtons::Ok, kIdOk},
        {"no", MessageBoxButtons::Ok, kIdOk},    {"yes", MessageBoxButtons::YesNo, kIdYes},
        {"no", MessageBoxButtons::YesNo, kIdNo}, {"ok", MessageBoxButtons::YesNo, kIdOk},
    };
    bool presenterCalled = false;
    SetMessageBoxPresenter([&](const MessageBoxRequest&) {
        presenterCalled = true;
        return kIdNo;
    });
    for (const Case& test : cases) {
        EnvScope mode("VARNOQ_MESSAGEBOX", test.setting);
        StderrCapture capture;
        EXPECT_EQ(ShowMessageBox(Request(test.buttons)), test.answer) << test.setting;
        // The text of Request() in UTF-8, with one prefix and one newline.
        EXPECT_EQ(capture.Text(), "messagebox: \xe6\x97\xa0\xe6\xb3\x95\xe5\x88\x9b\xe5\xbb\xba"
                                  "Log\xe6\x96\x87\xe4\xbb\xb6!\n");
    }
    EXPECT_FALSE(presenterCalled);
    // The lambda refers to locals of this test, so it must be gone before they are.
    SetMessageBoxPresenter(nullptr);
}

TEST(MessageBox, PresenterShowsTheBoxOtherwise) {
    EnvScope mode("VARNOQ_MESSAGEBOX", "", true);
    MessageBoxRequest seen;
    SetMessageBoxPresenter([&](const MessageBoxRequest& request) {
        seen = request;
        return kIdNo;
    });
    StderrCapture capture;
    EXPECT_EQ(ShowMessageBox(Request(MessageBoxButtons::YesNo, true)), kIdNo);
    EXPECT_EQ(seen.text, Request(MessageBoxButtons::YesNo).text);
    EXPECT_TRUE(seen.defaultNo);
    EXPECT_EQ(capture.Text(), "");
    SetMessageBoxPresenter(nullptr);
}

TEST(MessageBox, WithoutPresenterTheLineIsPrintedAndAccepted) {
    EnvScope mode("VARNOQ_MESSAGEBOX", "", true);
    StderrCapture capture;
    EXPECT_EQ(ShowMessageBox(Request(MessageBoxButtons::Ok)), kIdOk);
    // Unanswered, a YesNo box counts as yes, not as kIdOk.
    EXPECT_EQ(ShowMessageBox(Request(MessageBoxButtons::YesNo)), kIdYes);
    const std::string text = capture.Text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}
