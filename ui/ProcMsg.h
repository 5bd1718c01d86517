#pragma once
// The link with the platform's game hall: its messages to the launcher and the hall
// object the launcher answers. The hall side (who supplies the object and registers the
// launcher with it) lies outside this program.
#include <cstdint>
#include <string>

constexpr int32_t kProcMsgBossKey = 3;
constexpr int32_t kProcMsgNewConn = 11;
constexpr uint32_t kProcMsgMaxData = 65536;
constexpr uint32_t kProcParaMaxBytes = 128;

// A hall message: type 3 carries a 32-bit show (non-zero) or hide (0) value, type 11
// the new connection parameter as narrow text.
struct ProcMsg {
    int32_t type = 0;
    uint32_t length = 0; // bytes used in data
    uint8_t data[kProcMsgMaxData] = {};
};

// The launcher's side of the link, in the hall's order of operations.
class IClientProcMsgEventHandler {
public:
    virtual void OnProcEvent1(uint32_t value) = 0;
    virtual void OnProcEvent2(uint32_t value1, uint32_t value2) = 0;
    virtual void OnProcEvent3(uint32_t value) = 0;
    virtual void OnProcMsg(uint32_t value1, uint32_t value2, const ProcMsg* msg) = 0;

protected:
    ~IClientProcMsgEventHandler() = default;
};

// The hall's object; the launcher calls only its third operation.
class IClientProcMsgObject {
public:
    virtual void Operation1() = 0;
    virtual void Operation2() = 0;
    virtual void Operation3() = 0;

protected:
    ~IClientProcMsgObject() = default;
};

// Copies a hall message into a zeroed record. False, leaving copy zeroed, for a message
// the launcher does not take: none at all, a length beyond the record, or a new
// connection parameter longer than the hall may send.
bool CopyProcMsg(const ProcMsg* msg, ProcMsg& copy);

// The boss key's value: the first 32-bit value of the data (zero-filled).
uint32_t BossKeyValue(const ProcMsg& msg);

// The connection parameter: up to 128 bytes of data, ending at the first zero byte;
// empty without a message.
std::string ProcParaText(const ProcMsg* msg);
