/*
 * Checks the boxes that AppMessageBoxOk and AppMessageBoxYesNo ask for. A MessageBoxRecorder,
 * constructed with the answer to give, lists them in call order.
 */
#include "sys/AppMessageBox.h"

#include "platform/MessageBox.h"
#include "tests/sys/Sandbox.h"

#include <gtest/gtest.h>

namespace {

using platform::MessageBoxButtons;

TEST(AppMessageBox, CaptionIsTheExecutableNameWithoutExtension) {
    testsupport::MessageBoxRecorder recorder(platform::kIdYes);
    AppMessageBoxOk(L"无法创建Log文件!");
    EXPECT_TRUE(AppMessageBoxYesNo(L"question?", true));
    const auto boxes = recorder.Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, L"无法创建Log文件!");
    // The caption follows the running program's file name, so renaming this test executable breaks
    // the test.
    EXPECT_EQ(boxes[0].caption, L"test_sys");
    EXPECT_EQ(boxes[0].buttons, MessageBoxButtons::Ok);
    EXPECT_EQ(boxes[1].caption, L"test_sys");
    EXPECT_EQ(boxes[1].buttons, MessageBoxButtons::YesNo);
    EXPECT_TRUE(boxes[1].defaultNo);
}

// Also covers defaultNo being passed on as false.
TEST(AppMessageBox, YesNoIsTrueOnlyForYes) {
    testsupport::MessageBoxRecorder recorder(platform::kIdNo);
    EXPECT_FALSE(AppMessageBoxYesNo(L"q", false));
    ASSERT_EQ(recorder.Boxes().size(), 1u);
    EXPECT_FALSE(recorder.Boxes()[0].defaultNo);
}

} // namespace
