// The words for a drive without room: the drive, the amount rounded up, what to do.
#include "sys/NotEnoughRoom.h"

#include <gtest/gtest.h>

namespace {

TEST(NotEnoughRoomMessage, NamesTheDriveAndTheAmountRoundedUp) {
    EXPECT_EQ(NotEnoughRoomMessage(L"D:\\tovr\\stepora_Data\\a.bin", 3 * 1024 * 1024),
              L"drive D: is full: at least 3.0 MB more are needed; free some space there and "
              L"start again");
    EXPECT_EQ(NotEnoughRoomMessage(L"E:\\x", 1), L"drive E: is full: at least 0.1 MB more are "
                                                 L"needed; free some space there and start again");
    EXPECT_EQ(NotEnoughRoomMessage(L"D:\\x", 3 * 1024 * 1024 + 1).substr(0, 30),
              L"drive D: is full: at least 3.1");
    EXPECT_EQ(NotEnoughRoomMessage(L"D:\\x", 0),
              L"drive D: is full; free some space there and start again");
    // A folder on no drive letter is named as its folder.
    EXPECT_EQ(NotEnoughRoomMessage(L"\\srv\\games\\a.bin", 0),
              L"the drive of \\srv\\games is full; free some space there and start again");
}

} // namespace
