// The APDU of an IEC 104 TCP stream: 0x68, the length L, the four control octets and
// L - 4 ASDU octets. One object is the parser fed one octet at a time, the holder of the
// control field and ASDU octets, the builder of the bytes to send, the one-line summary
// and the description tree. Not shared between threads: one object per read, write or
// analysis.
#pragma once

#include "framework/frame.h"
#include "zel104/frame/apcicontrol.h"
#include "zel104/frame/config.h"

#include <cstdint>
#include <string>

namespace Zel104 {

class CZel104Frame : public CFrameI {
public:
    // What the parser waits for.
    enum ParserState : int32_t {
        kStateStart = 0,
        kStateLength = 1,
        kStateControl1 = 2,
        kStateControl2 = 3,
        kStateControl3 = 4,
        kStateControl4 = 5,
        kStateAsdu = 6,
    };

    static constexpr uint8_t kStart = 0x68;
    // Octets of the control field; the least length L.
    static constexpr uint32_t kControlOctets = 4;
    // The greatest length L IEC 60870-5-104 allows, and the longest ASDU it leaves room for.
    static constexpr uint8_t kMaxLength = 253;
    static constexpr uint32_t kMaxAsduOctets = kMaxLength - kControlOctets;

    // config may be null: the default lengths then apply. It is not owned.
    explicit CZel104Frame(const ProtocolConfig* config, int32_t tag = 0);

    void Reset() override;
    // The error text, "短帧(缺失:...)", the type and cause names of the ASDU, or the
    // frame kind's name. Never changes the frame.
    std::string GetSummary() override;
    // Appends the APDU; an ASDU longer than kMaxAsduOctets appends nothing.
    void Encode(ShardBufNode& out) override;
    void PutByte(uint8_t byte) override;

    // A new description tree of the parsed frame, owned by the caller (IParam::Release).
    // Its value nodes hold their own copies of the values: the tree outlives the frame.
    IParam* Describe();
    // The name of the field the parser waits for.
    const char* GetAwaitedFieldName() const;

    ApciFrameKind GetKind() const { return m_control.GetKind(); }
    const ProtocolConfig* GetConfig() const { return m_config; }

    CDataNode m_asdu;
    ApciControl m_control;
    uint8_t m_length = 0;
    int32_t m_state = kStateStart;

private:
    const ProtocolConfig* m_config;
};

}  // namespace Zel104
