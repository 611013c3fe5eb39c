// The IEC 60870-5-101 link frame in the FT1.2 format: parser fed one octet at a time,
// holder of the control field, link address and ASDU octets, builder of the bytes to
// send, one-line summary and description tree.
#pragma once

#include "framework/frame.h"
#include "framework/param.h"
#include "zel101/asdu/config.h"

#include <cstdint>
#include <string>

namespace Zel101 {

// The function-code name by PRM; "<未解析字段>???" for a code without one.
const char* GetLinkFunctionName(uint8_t function, uint8_t prm);

// Control field C.
struct LinkControl {
    explicit LinkControl(bool balanced) : m_balanced(balanced ? 1 : 0) {}

    // Function code bits 0-3, DIR bit 7, PRM bit 6, ACD and FCB bit 5, DFC and FCV bit 4.
    void Decode(uint8_t octet);
    // DIR only in balanced mode; FCB/FCV in primary frames, ACD/DFC in secondary ones.
    uint8_t Encode() const;
    void Describe(IParam* parent, int* pos);

    uint8_t m_dir = 0;
    uint8_t m_prm = 0;
    uint8_t m_acd = 0;
    uint8_t m_dfc = 0;
    uint8_t m_fcb = 0;
    uint8_t m_fcv = 0;
    uint8_t m_function = 0;
    uint8_t m_editable = 0;  // the command editor lets the function code be changed
    uint8_t m_balanced;
};

// Link address A, least significant octet first.
struct LinkAddress {
    explicit LinkAddress(int32_t width) : m_width(width) {}

    // Octets on the wire: the configured width within 0 to 4.
    int GetOctets() const { return m_width < 0 ? 0 : (m_width > 4 ? 4 : m_width); }
    void Write(ShardBufNode& out) const;
    void Describe(IParam* parent, int* pos);

    uint32_t m_value = 0;
    int32_t m_width;
};

class CZel101Frame : public CFrameI {
public:
    // What the parser waits for.
    enum ParserState : int32_t {
        kStateStart = 0,
        kStateLength1 = 1,
        kStateLength2 = 2,
        kStateStart2 = 3,
        kStateControl = 4,
        kStateAddress = 5,
        kStateAsdu = 7,
        kStateChecksum = 8,
        kStateEnd = 9,
    };

    static constexpr uint8_t kStartVariable = 0x68;
    static constexpr uint8_t kStartFixed = 0x10;
    static constexpr uint8_t kSingleCharacter = 0xE5;
    static constexpr uint8_t kEnd = 0x16;

    // config may be null: the default lengths then apply. It is not owned.
    explicit CZel101Frame(const ProtocolConfig* config, int32_t tag = 0);

    void Reset() override;
    // The error text, "短帧(缺失:...)", "单字节回应", the type and cause names of the ASDU,
    // or the function-code name. Never changes the frame.
    std::string GetSummary() override;
    // Appends the frame (variable length with ASDU octets, fixed length without). An ASDU
    // too long for the length octet appends nothing.
    void Encode(ShardBufNode& out) override;
    void PutByte(uint8_t byte) override;
    // Parse over the bytes of a whole recorded frame, the ASDU octets taken in one piece.
    int32_t ParseRecord(const uint8_t* data, uint32_t length);

    // A new description tree of the parsed frame, owned by the caller (IParam::Release).
    // Its value nodes hold their own copies of the values: the tree outlives the frame.
    IParam* Describe();
    // The name of what the parser waits for.
    const char* GetAwaitedFieldName() const;

    CDataNode m_asdu;
    LinkControl m_control;
    LinkAddress m_address;
    const ProtocolConfig* m_config;
    uint8_t m_start = 0;
    uint8_t m_length = 0;
    uint8_t m_checksum = 0;  // running sum of the received C, A and ASDU octets
    int32_t m_state = kStateStart;

private:
    int32_t m_addressOctets = 0;  // link address octets received

    // After the last address octet: the ASDU when L counts one, else the checksum.
    void EndAddress();
};

}  // namespace Zel101
