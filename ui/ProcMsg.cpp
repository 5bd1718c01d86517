/*
 * Copies hall messages within fixed bounds and reads their values out of zero-filled memory.
 */
#include "ui/ProcMsg.h"

#include <cstring>

bool CopyProcMsg(const ProcMsg* msg, ProcMsg& copy) {
    copy.type = 0;
    copy.length = 0;
    std::memset(copy.data, 0, sizeof copy.data);
    if (!msg || msg->length > kProcMsgMaxData)
        return false;
    // Exactly 128 bytes still pass; 129 are refused.
    if (msg->type == kProcMsgNewConn && msg->length > kProcParaMaxBytes)
        return false;
    copy.type = msg->type;
    copy.length = msg->length;
    std::memcpy(copy.data, msg->data, msg->length);
    return true;
}

uint32_t BossKeyValue(const ProcMsg& msg) {
    uint32_t value = 0;
    // Reads four bytes whatever length says; after CopyProcMsg the bytes past length are zero.
    std::memcpy(&value, msg.data, sizeof value);
    return value;
}

std::string ProcParaText(const ProcMsg* msg) {
    char buffer[kProcParaMaxBytes] = {};
    if (msg && msg->length > 0)
        std::memcpy(buffer, msg->data,
                    msg->length < kProcParaMaxBytes ? msg->length : kProcParaMaxBytes);
    size_t length = 0;
    // A full 128 bytes may hold no zero, so the bound is tested before buffer is read.
    while (length < kProcParaMaxBytes && buffer[length] != '\0')
        ++length;
    return std::string(buffer, length);
}
