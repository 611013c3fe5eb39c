// What the scripted IEC 60870-5-101 peers of the tests and benchmarks know of the wire,
// written from the standards, not from our own 101 code: the FT1.2 frames of
// IEC 60870-5-1, the control field of IEC 60870-5-2 and the few ASDU codes of
// IEC 60870-5-101 the peers use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Ft12 {

// IEC 60870-5-1 FT1.2: fixed length 10H C A CS 16H, variable length 68H L L 68H C A ASDU
// CS 16H (L counts C, A and the ASDU; CS is their sum modulo 256), single character E5H.
inline constexpr uint8_t kStartFixed = 0x10;
inline constexpr uint8_t kStartVariable = 0x68;
inline constexpr uint8_t kSingleAck = 0xE5;
inline constexpr uint8_t kEnd = 0x16;
inline constexpr size_t kMaxVariableLength = 255;

// IEC 60870-5-2 control field.
inline constexpr uint8_t kDir = 0x80;  // balanced transmission: 1 from the controlling station
inline constexpr uint8_t kPrm = 0x40;
inline constexpr uint8_t kFcb = 0x20;  // primary: frame count bit
inline constexpr uint8_t kFcv = 0x10;  // primary: frame count bit valid
inline constexpr uint8_t kAcd = 0x20;  // secondary: access demand (class 1 data waits)
inline constexpr uint8_t kDfc = 0x10;  // secondary: data flow control
inline constexpr uint8_t kFunctionMask = 0x0F;
inline constexpr uint8_t kFcResetRemoteLink = 0;
inline constexpr uint8_t kFcTestLink = 2;
inline constexpr uint8_t kFcSendConfirm = 3;
inline constexpr uint8_t kFcSendNoReply = 4;
inline constexpr uint8_t kFcRequestStatus = 9;
inline constexpr uint8_t kFcRequestClass1 = 10;
inline constexpr uint8_t kFcRequestClass2 = 11;
inline constexpr uint8_t kSecAck = 0;
inline constexpr uint8_t kSecNack = 1;
inline constexpr uint8_t kSecUserData = 8;
inline constexpr uint8_t kSecNoData = 9;
inline constexpr uint8_t kSecStatusOfLink = 11;

// IEC 60870-5-101 application layer.
inline constexpr uint8_t kTypeScaled = 11;          // M_ME_NB_1
inline constexpr uint8_t kTypeInterrogation = 100;  // C_IC_NA_1
inline constexpr uint8_t kVsqOneObject = 0x01;
inline constexpr uint8_t kVsqSequence = 0x80;
inline constexpr uint8_t kVsqCountMask = 0x7F;
inline constexpr uint8_t kCauseMask = 0x3F;
inline constexpr uint8_t kCauseNegative = 0x40;
inline constexpr uint8_t kCauseSpontaneous = 3;
inline constexpr uint8_t kCauseActivation = 6;
inline constexpr uint8_t kCauseConfirmation = 7;
inline constexpr uint8_t kCauseTermination = 10;
inline constexpr uint8_t kCauseInterrogated = 20;
inline constexpr uint8_t kQoiStation = 20;

// The frame around a body of control field, link address and ASDU: of fixed length when
// the body has no ASDU.
inline std::vector<uint8_t> Frame(const std::vector<uint8_t>& body, bool withAsdu)
{
    std::vector<uint8_t> frame;
    if (withAsdu)
        frame = {kStartVariable, uint8_t(body.size()), uint8_t(body.size()), kStartVariable};
    else
        frame.push_back(kStartFixed);
    frame.insert(frame.end(), body.begin(), body.end());
    uint8_t sum = 0;
    for (uint8_t octet : body)
        sum = uint8_t(sum + octet);
    frame.push_back(sum);
    frame.push_back(kEnd);
    return frame;
}

}  // namespace Ft12
