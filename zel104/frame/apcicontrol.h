// The APCI control field: four octets that tell an I, S or U frame apart and carry the
// send and receive sequence numbers, which count modulo 32768 on the wire. A plain value;
// whoever holds it guards it.
#pragma once

#include "framework/interfaces.h"

#include <cstdint>

namespace Zel104 {

// The classification of a control field; the keys of the kind and U-bit name tables.
enum ApciFrameKind : int32_t {
    kApciUnknown = 0,     // unrecognised format
    kApciI = 1,
    kApciS = 2,
    kApciUndefinedU = 3,  // U format with no known function
    kApciTestAct = 4,
    kApciTestCon = 5,
    kApciStopAct = 6,
    kApciStopCon = 7,
    kApciStartAct = 8,
    kApciStartCon = 9,
};

// First control octet of each U function, and of an S frame.
inline constexpr uint8_t kUTestAct = 0x43;
inline constexpr uint8_t kUTestCon = 0x83;
inline constexpr uint8_t kUStopAct = 0x13;
inline constexpr uint8_t kUStopCon = 0x23;
inline constexpr uint8_t kUStartAct = 0x07;
inline constexpr uint8_t kUStartCon = 0x0B;
inline constexpr uint8_t kSFormat = 0x01;

// Sequence numbers count on a circle of this size.
inline constexpr uint32_t kSequenceModulus = 32768;

// The kind's name, and the function-bit text of a U kind; "<未解析字段>???" for any other key.
const char* GetApciFrameKindName(int32_t kind);
const char* GetApciUBitName(int32_t kind);

class ApciControl {
public:
    // I (both format bits of C1 and C3 clear), else unrecognised unless C1 bit 0 is set and
    // C3 bit 0 clear, else S when C1 bit 1 is clear, else the U function of C1.
    ApciFrameKind GetKind() const;
    // S writes C1 and C2 and keeps N(R); a U kind writes all four octets; other kinds
    // change nothing (an I frame is made by writing the sequence numbers).
    void SetKind(int32_t kind);

    uint16_t GetSendSeq() const { return uint16_t(m_c2 * 128 + (m_c1 >> 1)); }
    uint16_t GetRecvSeq() const { return uint16_t(m_c4 * 128 + (m_c3 >> 1)); }
    void SetSendSeq(uint32_t n);
    void SetRecvSeq(uint32_t n);

    // The octets as one big-endian word C1 C2 C3 C4.
    uint32_t GetValue() const;
    void SetValue(uint32_t value);

    // Adds the node "控制域" spanning the four octets, with one child per octet, and
    // advances the position by 4. A field of no known format gets plain octet texts and
    // the child "无效的格式".
    void Describe(IParam* parent, int* pos);

    uint8_t m_c1 = 0;
    uint8_t m_c2 = 0;
    uint8_t m_c3 = 0;
    uint8_t m_c4 = 0;
};

}  // namespace Zel104
