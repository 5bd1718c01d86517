/*
 * Checks the copying of a message record that another program supplies, and the reading of values
 * from the copy. The length field comes from the sender, so it is tested against limits before any
 * byte is copied, and a refused message leaves an emptied record behind.
 */
#include "ui/ProcMsg.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>

namespace {

// length is set independently of the text, so a test can make the two disagree; the text itself is
// cut to the size of the data field.
std::unique_ptr<ProcMsg> Message(int32_t type, uint32_t length, const char* text = "") {
    auto msg = std::make_unique<ProcMsg>();
    msg->type = type;
    msg->length = length;
    std::memcpy(msg->data, text, std::min<size_t>(std::strlen(text), sizeof msg->data));
    return msg;
}

TEST(ProcMsg, CopiesWhatTheHallMaySend) {
    auto copy = std::make_unique<ProcMsg>();
    auto msg = Message(kProcMsgNewConn, 4, "abcdefgh");
    ASSERT_TRUE(CopyProcMsg(msg.get(), *copy));
    EXPECT_EQ(copy->type, kProcMsgNewConn);
    EXPECT_EQ(copy->length, 4u);
    // Eight characters were supplied but length says 4, so "efgh" must not arrive.
    EXPECT_EQ(ProcParaText(copy.get()), "abcd"); // the rest of the record is zero

    auto boss = Message(kProcMsgBossKey, kProcMsgMaxData);
    boss->data[0] = 1;
    ASSERT_TRUE(CopyProcMsg(boss.get(), *copy));
    EXPECT_EQ(BossKeyValue(*copy), 1u);
}

TEST(ProcMsg, RefusesAbsurdLengths) {
    auto copy = std::make_unique<ProcMsg>();
    struct Case {
        int32_t type;
        uint32_t length;
        bool taken;
    };
    // New-connection messages have the smaller limit, kProcParaMaxBytes; the other types may fill
    // the whole data field. Both limits are inclusive, and a type unknown to the reader, 99, is
    // still copied.
    const Case cases[] = {
        {kProcMsgBossKey, kProcMsgMaxData + 1, false},
        {kProcMsgBossKey, 0xFFFFFFFFu, false},
        {kProcMsgNewConn, kProcParaMaxBytes + 1, false},
        {kProcMsgNewConn, kProcMsgMaxData, false},
        {kProcMsgNewConn, kProcParaMaxBytes, true},
        {kProcMsgBossKey, 0, true},
        {99, kProcMsgMaxData, true},
    };
    for (const Case& c : cases) {
        auto msg = Message(c.type, c.length, "x");
        // A value no case uses, so the zero expected after a refusal proves that the record was
        // cleared.
        copy->type = 5;
        EXPECT_EQ(CopyProcMsg(msg.get(), *copy), c.taken) << c.type << " " << c.length;
        if (!c.taken) {
            EXPECT_EQ(copy->type, 0);
            EXPECT_EQ(copy->length, 0u);
        }
    }
    EXPECT_FALSE(CopyProcMsg(nullptr, *copy));
}

TEST(ProcMsg, BossKeyOfAShortMessageIsZero) {
    auto copy = std::make_unique<ProcMsg>();
    auto msg = Message(kProcMsgBossKey, 0);
    msg->data[0] = 7; // beyond the length: not copied
    ASSERT_TRUE(CopyProcMsg(msg.get(), *copy));
    EXPECT_EQ(BossKeyValue(*copy), 0u);
}

TEST(ProcMsg, ParameterText) {
    EXPECT_EQ(ProcParaText(nullptr), "");
    auto empty = Message(kProcMsgNewConn, 0, "ignored");
    EXPECT_EQ(ProcParaText(empty.get()), "");
    auto zero = Message(kProcMsgNewConn, 8, "ab\0cd");
    EXPECT_EQ(ProcParaText(zero.get()), "ab");
    // A full 128 bytes without a zero: all of them, nothing beyond.
    auto full = Message(kProcMsgNewConn, kProcParaMaxBytes);
    // Fills 200 bytes, past the 128 allowed, so reading too far would show up as a longer string.
    std::memset(full->data, 'p', 200);
    EXPECT_EQ(ProcParaText(full.get()), std::string(kProcParaMaxBytes, 'p'));
}

} // namespace
