/*
 * Builds, describes and parses FT1.2 frames for hand-edited commands. Encode and Describe first
 * call SyncAsdu(false), so the user data reflects the ASDU object. They then lay out the start
 * octet(s), control field, address, user data (variable format only), checksum and end octet.
 * Decode splits a record back into fields and, for a variable frame with user data, calls
 * SyncAsdu(true). The checksum and L are both derived from EncodeBody, so they match the octets
 * Encode writes.
 */
#include "zel101/master/zel101cmd.h"

#include "framework/param.h"
#include "zel101/frame/texts101.h"

namespace Zel101 {

Zel101Cmd::Zel101Cmd(const ProtocolConfig* config, uint8_t function)
    : m_control(config != nullptr && config->m_balanced),
      m_address(config != nullptr ? config->GetLinkAddressLength() : 2),
      m_config(config)
{
    m_control.m_function = function;
}

Zel101Cmd::~Zel101Cmd() = default;

void Zel101Cmd::Release()
{
    // The destructor is protected, so commands are destroyed only through Release, and each must
    // have been made with new.
    delete this;
}

const char* Zel101Cmd::GetName()
{
    return GetLinkFunctionName(m_control.m_function, m_control.m_prm);
}

const char* Zel101Cmd::GetTitle()
{
    return GetName();
}

void Zel101Cmd::DescribeAsdu(IParam*, int*) {}

void Zel101Cmd::SyncAsdu(bool) {}

void Zel101Cmd::EncodeBody(ShardBufNode& out) const
{
    out.AppendByte(m_control.Encode());
    m_address.Write(out);
    if (!m_fixed)
        out.Append(m_userData.GetData(), m_userData.GetLength());
}

// The checksum is the modulo-256 sum of the body; for example, octets 0x53, 0x01, 0x00 give 0x54.
uint8_t Zel101Cmd::GetChecksum() const
{
    ShardBufNode body;
    EncodeBody(body);
    uint8_t sum = 0;
    for (uint32_t i = 0; i < body.GetLength(); ++i)
        sum = uint8_t(sum + body.GetData()[i]);
    return sum;
}

uint8_t Zel101Cmd::GetLength() const
{
    // L counts the control octet, the address and the user data; for example, a 2-octet address
    // with 10 data octets gives 13, truncated to 8 bits.
    return uint8_t(m_userData.GetLength() + uint32_t(m_address.GetOctets()) + 1);
}

IParam* Zel101Cmd::Describe()
{
    IParam* root = new CParam(GetName());
    SyncAsdu(false);
    // Each SetSpan advances pos, so the spans follow the octet order that Encode writes.
    int pos = 0;
    if (m_fixed) {
        root->AddGroup(Text::kStart10)->SetSpan(&pos, 1);
    } else {
        root->AddGroup(Text::kStart68)->SetSpan(&pos, 1);
        root->AddGroup(Text::kLength)->SetText(Text::kLengthText, GetLength())->SetSpan(&pos, 1);
        // L appears twice, matching the header that Encode writes.
        root->AddGroup(Text::kLength)->SetText(Text::kLengthText, GetLength())->SetSpan(&pos, 1);
        root->AddGroup(Text::kStart68)->SetSpan(&pos, 1);
    }
    m_control.Describe(root, &pos);
    m_address.Describe(root, &pos);
    if (!m_fixed)
        DescribeAsdu(root, &pos);
    // GetChecksum re-encodes the body, so it covers the user data just synced.
    root->AddGroup(Text::kChecksum)->SetText(Text::kChecksumText, GetChecksum())->SetSpan(&pos, 1);
    root->AddGroup(Text::kEnd16)->SetSpan(&pos, 1);
    int start = 0;
    // The root spans the whole frame, from 0 to the final pos.
    root->SetSpan(&start, pos);
    return root;
}

int32_t Zel101Cmd::Encode(CDataNode* out)
{
    if (out == nullptr)
        return 0;
    SyncAsdu(false);
    CDataNode record(0);
    if (m_fixed) {
        record.AppendByte(CZel101Frame::kStartFixed);
    } else {
        // The header repeats L between two start octets.
        const uint8_t header[] = {CZel101Frame::kStartVariable, GetLength(), GetLength(), CZel101Frame::kStartVariable};
        record.Append(header, sizeof header);
    }
    EncodeBody(record);
    record.AppendByte(GetChecksum());
    record.AppendByte(CZel101Frame::kEnd);
    *out = record;
    return int32_t(record.GetLength());
}

int32_t Zel101Cmd::Decode(CDataNode* frame)
{
    if (frame == nullptr)
        return 0;
    const uint32_t width = uint32_t(m_address.GetOctets());
    const uint32_t count = frame->GetLength();
    const uint8_t* octets = frame->GetData();
    // The shortest accepted record is start, control, address, checksum and end: with a 2-octet
    // address, 6 octets.
    if (count < width + 4)
        return 0;
    // Reads the address at an offset; the octets are there by the length checks.
    const auto readAddress = [&](uint32_t at) {
        uint32_t value = 0;
        for (uint32_t i = 0; i < width; ++i)
            value |= uint32_t(octets[at + i]) << (8 * i);
        m_address.m_value = value;
    };
    // A variable frame needs more than its four header octets, the control octet and the address;
    // a shorter one falls through to the fixed check and yields 0.
    if (octets[0] == CZel101Frame::kStartVariable && count > width + 5) {
        m_fixed = false;
        if (octets[1] != octets[2] || octets[3] != CZel101Frame::kStartVariable)
            return 0;
        m_control.Decode(octets[4]);
        readAddress(5);
        // rest is the octets after the address (user data, checksum and end); for example, count
        // 16 with width 2 gives rest 9 and 7 data octets.
        const uint32_t rest = count - 5 - width;
        // With a single trailing octet, the previous user data is kept and no ASDU is decoded.
        if (rest > 1) {
            m_userData.Assign(octets + 5 + width, rest - 2);
            SyncAsdu(true);
        }
        // The record's full count is returned whether or not user data was taken.
        return int32_t(count);
    }
    if (octets[0] == CZel101Frame::kStartFixed) {
        m_fixed = true;
        m_control.Decode(octets[1]);
        readAddress(2);
        return int32_t(count);
    }
    return 0;
}

}  // namespace Zel101
