/*
 * Parses FT1.2 link frames one octet at a time through the state machine in PutByte, which stores
 * on the frame the start octet, the length, a running checksum, the decoded control field, the
 * link address and the raw ASDU octets. ParseRecord feeds a whole recorded frame and copies the
 * ASDU octets in one block. Encode writes the same fields back: a fixed-length frame when there
 * are no ASDU octets, a variable-length one otherwise. GetSummary and Describe read the parsed
 * fields to give a one-line text and a tree, and Reset returns the parser to the first start
 * octet.
 */
#include "zel101/frame/zel101frame.h"

#include "framework/param.h"
#include "zel101/asdu/asdu.h"
#include "zel101/asdu/asduholder.h"
#include "zel101/asdu/texts.h"
#include "zel101/frame/texts101.h"

#include <algorithm>
#include <optional>

namespace Zel101 {

namespace {

// Default-constructed configuration; a frame built with a null config takes its balanced mode and
// link address length from it.
const ProtocolConfig kDefaultConfig;

const ProtocolConfig& ConfigOrDefault(const ProtocolConfig* config)
{
    return config != nullptr ? *config : kDefaultConfig;
}

}  // namespace

const char* GetLinkFunctionName(uint8_t function, uint8_t prm)
{
    // The table is chosen by PRM because primary and secondary frames give the same function code
    // different meanings; a code missing from the table yields the unparsed-field text.
    return LookupName(GetLinkFunctionNameTable(prm != 0), function, Text::kUnparsed);
}

void LinkControl::Decode(uint8_t octet)
{
    // Bits 5 and 4 are stored under both names (ACD/FCB, DFC/FCV) because which pair applies
    // depends on PRM, which Encode and Describe check. Example: 0x73 gives function 3, DIR 0, PRM
    // 1, FCB 1 and FCV 1.
    m_function = octet & 0x0F;
    m_dir = octet >> 7;
    m_prm = (octet >> 6) & 1;
    m_acd = m_fcb = (octet >> 5) & 1;
    m_dfc = m_fcv = (octet >> 4) & 1;
}

uint8_t LinkControl::Encode() const
{
    // DIR is written only on a balanced link, so an unbalanced frame always has bit 7 clear.
    // Example: balanced, DIR 1, PRM 1, FCB 1, FCV 1, function 3 encodes as 0x80|0x40|0x20|0x10|3 =
    // 0xF3.
    const int dir = m_balanced != 0 ? m_dir << 7 : 0;
    const int flags = m_prm != 0 ? (m_fcb << 5 | m_fcv << 4) : (m_acd << 5 | m_dfc << 4);
    return uint8_t(dir | m_prm << 6 | flags | m_function);
}

void LinkControl::Describe(IParam* parent, int* pos)
{
    const char* function = GetLinkFunctionName(m_function, m_prm);
    IParam* group = parent->AddGroup(Text::kControl);
    // Each SetSpan advances pos, so the order of these calls fixes which octet each node covers.
    group->SetText(Text::kControlText, Encode(), function)->SetSpan(pos, 1);
    IParam* dir = group->AddChild(Text::kDir, ParamValue::FromByte(m_dir));
    // Only a balanced link gives DIR a direction: 1 is shown as down, 0 as up.
    if (m_balanced != 0)
        dir->SetText(Text::kDirBalancedText, m_dir, m_dir == 1 ? Text::kDirDown : Text::kDirUp);
    else
        dir->SetText(Text::kDirText, m_dir);
    group->AddChild(Text::kPrm, ParamValue::FromByte(m_prm))
        ->SetText(Text::kPrmText, m_prm, m_prm != 0 ? Text::kPrimary : Text::kSecondary);
    // Only the bit pair that Encode writes for this PRM is listed.
    if (m_prm != 0) {
        group->AddChild(Text::kFcb, ParamValue::FromByte(m_fcb))->SetText(Text::kFcbText, m_fcb);
        group->AddChild(Text::kFcv, ParamValue::FromByte(m_fcv))->SetText(Text::kFcvText, m_fcv);
    } else {
        group->AddChild(Text::kAcd, ParamValue::FromByte(m_acd))->SetText(Text::kAcdText, m_acd);
        group->AddChild(Text::kDfc, ParamValue::FromByte(m_dfc))->SetText(Text::kDfcText, m_dfc);
    }
    // The editor may change the function code only when m_editable is set.
    group->AddChild(Text::kFunction, ParamValue::FromByte(m_function))
        ->SetText(Text::kFunctionText, m_function, function)
        ->SetHasValue(m_editable != 0);
}

void LinkAddress::Write(ShardBufNode& out) const
{
    // Octets go out least significant first, as many as GetOctets gives; with width 2, the value
    // 0x0102 is written as 02 01, and bits above the width are dropped.
    for (int i = 0; i < GetOctets(); ++i)
        out.AppendByte(uint8_t(m_value >> (8 * i)));
}

void LinkAddress::Describe(IParam* parent, int* pos)
{
    // The span may be zero octets when the link has no address field.
    parent->AddChild(Text::kLinkAddress, ParamValue::FromDword(m_value))
        ->SetText(Text::kLinkAddressText, m_value)
        ->SetSpan(pos, GetOctets());
}

// The control mode and address width come from config or the default, but the pointer itself is
// kept as given, null included, for the ASDU decoding in Describe.
CZel101Frame::CZel101Frame(const ProtocolConfig* config, int32_t tag)
    : CFrameI(tag),
      m_control(ConfigOrDefault(config).m_balanced),
      m_address(ConfigOrDefault(config).GetLinkAddressLength()),
      m_config(config)
{
    Reset();
}

void CZel101Frame::Reset()
{
    m_state = kStateStart;
    m_checksum = 0;
    m_asdu.Clear();
    m_address.m_value = 0;
    m_addressOctets = 0;
    // Decoding 0 clears every control bit and the function code; m_balanced and m_editable keep
    // their values.
    m_control.Decode(0);
}

void CZel101Frame::EndAddress()
{
    // Without an address field the value is forced to 0, so no earlier value stays on the frame.
    if (m_address.GetOctets() == 0)
        m_address.m_value = 0;
    // L counts the control, address and ASDU octets, so L > width + 1 means ASDU octets follow;
    // with width 2 and L 12, nine octets are reserved. A fixed frame has L exactly width + 1 and
    // goes straight to the checksum.
    if (m_length > m_address.GetOctets() + 1) {
        m_asdu.Clear();
        m_asdu.Reserve(uint32_t(m_length - m_address.GetOctets() - 1));
        m_state = kStateAsdu;
    } else {
        m_state = kStateChecksum;
    }
}

void CZel101Frame::PutByte(uint8_t byte)
{
    const int width = m_address.GetOctets();
    switch (m_state) {
    case kStateStart:
        m_start = byte;
        // A fixed frame has no length octets, so L is set to control plus address, which lets
        // EndAddress and the ASDU count treat both formats alike.
        if (byte == kStartFixed) {
            m_length = uint8_t(width + 1);
            m_state = kStateControl;
        } else if (byte == kStartVariable) {
            m_state = kStateLength1;
        } else if (byte == kSingleCharacter) {
            // A single character is the whole frame: it has no control field, address or checksum.
            SetComplete();
        } else {
            SetError(Text::kBadStart);
        }
        break;
    case kStateLength1:
        m_length = byte;
        // A zero length octet leaves the state unchanged, so the next octet is read as the length
        // again.
        if (byte != 0)
            m_state = kStateLength2;
        break;
    case kStateLength2:
        if (byte == m_length)
            m_state = kStateStart2;
        else
            SetError(Text::kLengthMismatch);
        break;
    case kStateStart2:
        if (byte == kStartVariable)
            m_state = kStateControl;
        else
            SetError(Text::kBadStart);
        break;
    case kStateControl:
        // Only the control, address and ASDU octets are summed, modulo 256; the start and length
        // octets are not.
        m_checksum = uint8_t(m_checksum + byte);
        m_control.Decode(byte);
        // Width 0 means no address field, so parsing goes straight from the control octet to the
        // ASDU or the checksum.
        if (width == 0)
            EndAddress();
        else
            m_state = kStateAddress;
        break;
    case kStateAddress:
        m_checksum = uint8_t(m_checksum + byte);
        // The first address octet clears the value, and each octet is then ORed in at its own byte
        // position; with width 2, the octets 34 12 give 0x1234.
        if (m_addressOctets == 0)
            m_address.m_value = 0;
        m_address.m_value |= uint32_t(byte) << (8 * m_addressOctets);
        if (++m_addressOctets >= width)
            EndAddress();
        break;
    case kStateAsdu:
        m_checksum = uint8_t(m_checksum + byte);
        m_asdu.AppendByte(byte);
        // The ASDU ends once it holds L - width - 1 octets.
        if (int(m_asdu.GetLength()) >= m_length - width - 1)
            m_state = kStateChecksum;
        break;
    case kStateChecksum:
        if (byte == m_checksum)
            m_state = kStateEnd;
        else
            SetError(Text::kBadChecksum);
        break;
    case kStateEnd:
        if (byte == kEnd)
            SetComplete();
        else
            SetError(Text::kBadEnd);
        break;
    // State values outside the listed ones, such as 6, ignore the octet.
    default:
        break;
    }
}

int32_t CZel101Frame::ParseRecord(const uint8_t* data, uint32_t length)
{
    // Parse of nothing only marks the frame incomplete.
    int32_t status = Parse(data, 0);
    // Octets outside the ASDU go through PutByte so the state machine checks them. ASDU octets are
    // summed and appended in one block, which yields the same checksum and ASDU as feeding them
    // one by one.
    uint32_t i = 0;
    while (i < length && status == kFrameIncomplete) {
        if (m_state != kStateAsdu) {
            PutByte(data[i++]);
            status = GetStatus();
            continue;
        }
        // wanted is the count of ASDU octets still missing; with L 12, width 2 and 4 octets held
        // it is 5, and if only 3 octets remain in data the loop ends with the state still on the
        // ASDU.
        const uint32_t wanted = uint32_t(m_length - m_address.GetOctets() - 1) - m_asdu.GetLength();
        const uint32_t n = std::min(wanted, length - i);
        for (uint32_t k = 0; k < n; ++k)
            m_checksum = uint8_t(m_checksum + data[i + k]);
        m_asdu.Append(data + i, n);
        i += n;
        // The status is not read here, because appending ASDU octets cannot complete or fail a
        // frame; the loop goes on to the checksum octet.
        if (n == wanted)
            m_state = kStateChecksum;
    }
    // Octets after completion or an error are not consumed.
    return status;
}

void CZel101Frame::Encode(ShardBufNode& out)
{
    const int width = m_address.GetOctets();
    const uint32_t asduLength = m_asdu.GetLength();
    // L mirrors the parser's count; with width 2 and a 9-octet ASDU it is 12.
    const uint32_t length = asduLength + uint32_t(width) + 1;
    if (asduLength > 0) {
        // L must fit in one octet, so a longer frame appends nothing at all, not even the start
        // octet.
        if (length > 255)
            return;
        const uint8_t header[] = {kStartVariable, uint8_t(length), uint8_t(length), kStartVariable};
        out.Append(header, sizeof header);
    } else {
        out.AppendByte(kStartFixed);
    }
    // The checksum starts here, after the start and length octets, so any earlier contents of out
    // are not summed.
    const uint32_t body = out.GetLength();
    out.AppendByte(m_control.Encode());
    m_address.Write(out);
    out.Append(m_asdu.GetData(), asduLength);
    uint8_t checksum = 0;
    for (uint32_t i = body; i < out.GetLength(); ++i)
        checksum = uint8_t(checksum + out.GetData()[i]);
    out.AppendByte(checksum);
    out.AppendByte(kEnd);
}

const char* CZel101Frame::GetAwaitedFieldName() const
{
    switch (m_state) {
    case kStateStart: return Text::kAwaitStart1;
    case kStateLength1: return Text::kAwaitLength1;
    case kStateLength2: return Text::kAwaitLength2;
    case kStateStart2: return Text::kAwaitStart2;
    case kStateControl: return Text::kAwaitControl;
    case kStateAddress: return Text::kAwaitAddress;
    case kStateAsdu: return Text::kAwaitAsdu;
    case kStateChecksum: return Text::kAwaitChecksum;
    case kStateEnd: return Text::kAwaitEnd;
    default: return "";
    }
}

std::string CZel101Frame::GetSummary()
{
    // Errors and incomplete frames are summarised before any parsed field is read.
    switch (GetStatus()) {
    case kFrameError:
        return GetErrorText();
    case kFrameIncomplete:
        return std::string(Text::kShortFrame) + Text::kMissingOpen + GetAwaitedFieldName() + Text::kMissingClose;
    default:
        break;
    }
    if (m_start == kSingleCharacter)
        return Text::kSingleCharacter;
    const uint32_t length = m_asdu.GetLength();
    // Without ASDU octets this is a pure link frame, named by its function code and PRM.
    if (length == 0)
        return GetLinkFunctionName(m_control.m_function, m_control.m_prm);
    // An ASDU of fewer than three octets reads its missing octets as 0.
    const uint8_t* asdu = m_asdu.GetData();
    AsduCot cot(1);
    cot.SetOctet(length > 2 ? asdu[2] : 0);
    // The type name comes from the first ASDU octet and the cause from the third.
    return std::string(GetTypeIdName(asdu[0], true)) + "(" + cot.GetText() + ")";
}

IParam* CZel101Frame::Describe()
{
    // A single character has no fields to describe, so the tree is one node.
    if (m_start == kSingleCharacter)
        return new CParam(Text::kSingleCharacter);
    CParam* root = new CParam(GetLinkFunctionName(m_control.m_function, m_control.m_prm));
    int pos = 0;
    // A frame received with the 0x68 start but no ASDU octets still shows its four header octets.
    if (m_asdu.GetLength() > 0 || m_start == kStartVariable) {
        root->AddGroup(Text::kStart68)->SetSpan(&pos, 1);
        // The length octet appears twice on the wire, so two nodes each take one octet of span.
        root->AddGroup(Text::kLength)->SetText(Text::kLengthText, m_length)->SetSpan(&pos, 1);
        root->AddGroup(Text::kLength)->SetText(Text::kLengthText, m_length)->SetSpan(&pos, 1);
        root->AddGroup(Text::kStart68)->SetSpan(&pos, 1);
    } else {
        root->AddGroup(Text::kStart10)->SetSpan(&pos, 1);
    }
    m_control.Describe(root, &pos);
    m_address.Describe(root, &pos);
    // The decoded ASDU goes with this call: the tree keeps its own copy of each value.
    std::optional<AsduHolder> holder;
    if (m_asdu.GetLength() > 0) {
        // The holder decodes the ASDU with this frame's config and extends pos over its octets.
        holder.emplace(m_config, m_asdu);
        holder->Describe(root, &pos);
    }
    root->AddGroup(Text::kChecksum)->SetText(Text::kChecksumText, m_checksum)->SetSpan(&pos, 1);
    root->AddGroup(Text::kEnd16)->SetSpan(&pos, 1);
    // The root spans from octet 0 to the final pos, that is, the whole frame.
    int start = 0;
    root->SetSpan(&start, pos);
    root->KeepValues();
    return root;
}

}  // namespace Zel101
