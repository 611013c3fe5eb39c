/*
 * Parses an IEC 104 APDU one octet at a time and turns a parsed frame back into bytes, a one-line
 * summary or a description tree. PutByte walks a state machine over the start octet, the length
 * octet, the four control octets and the ASDU, storing them in m_length, m_control and m_asdu.
 * SetError and SetComplete report the outcome to the frame base. Reset clears all of this and the
 * constructor calls it, so a new frame starts at the start octet.
 */
#include "zel104/frame/zel104frame.h"

#include "framework/param.h"
#include "zel101/asdu/asdu.h"
#include "zel101/asdu/asduholder.h"
#include "zel104/frame/texts104.h"

#include <optional>

namespace Zel104 {

namespace {

const ProtocolConfig kDefaultConfig;

// The octet of the cause of transmission in every summary, whatever the field lengths.
constexpr uint32_t kSummaryCauseOffset = 2;

}  // namespace

CZel104Frame::CZel104Frame(const ProtocolConfig* config, int32_t tag)
    : CFrameI(tag), m_config(config)
{
    Reset();
}

void CZel104Frame::Reset()
{
    m_state = kStateStart;
    m_asdu.Clear();
    m_control = ApciControl();
    m_length = 0;
}

void CZel104Frame::PutByte(uint8_t byte)
{
    switch (m_state) {
    case kStateStart:
        if (byte == kStart)
            m_state = kStateLength;
        else
            SetError(Text::kBadStart);
        break;
    case kStateLength:
        m_length = byte;
        // The length octet counts the control octets plus the ASDU, so it may not be below
        // kControlOctets; a value equal to it means a frame with a control field only.
        if (byte < kControlOctets || byte > kMaxLength)
            SetError(Text::kBadLength);
        else
            m_state = kStateControl1;
        break;
    case kStateControl1:
        m_control.m_c1 = byte;
        m_state = kStateControl2;
        break;
    case kStateControl2:
        m_control.m_c2 = byte;
        m_state = kStateControl3;
        break;
    case kStateControl3:
        m_control.m_c3 = byte;
        m_state = kStateControl4;
        break;
    case kStateControl4:
        m_control.m_c4 = byte;
        if (m_length > kControlOctets) {
            m_state = kStateAsdu;
        } else {
            m_state = kStateStart;
            SetComplete();
        }
        break;
    case kStateAsdu:
        m_asdu.AppendByte(byte);
        // The length octet here is above kControlOctets, so the subtraction cannot wrap; the frame
        // completes once the ASDU holds that many octets.
        if (m_asdu.GetLength() >= uint32_t(m_length) - kControlOctets)
            SetComplete();
        break;
    default:
        break;
    }
}

void CZel104Frame::Encode(ShardBufNode& out)
{
    const uint32_t asduLength = m_asdu.GetLength();
    // For an ASDU beyond kMaxAsduOctets nothing is appended, so out is left as it was.
    if (asduLength > kMaxAsduOctets)
        return;
    const uint8_t header[] = {kStart, uint8_t(asduLength + kControlOctets), m_control.m_c1, m_control.m_c2,
                              m_control.m_c3, m_control.m_c4};
    out.Append(header, sizeof header);
    out.Append(m_asdu.GetData(), asduLength);
}

const char* CZel104Frame::GetAwaitedFieldName() const
{
    switch (m_state) {
    case kStateStart: return Text::kAwaitStart;
    case kStateLength: return Text::kAwaitLength;
    case kStateControl1: return Text::kAwaitControl1;
    case kStateControl2: return Text::kAwaitControl2;
    case kStateControl3: return Text::kAwaitControl3;
    case kStateControl4: return Text::kAwaitControl4;
    case kStateAsdu: return Text::kAwaitAsdu;
    default: return "";
    }
}

std::string CZel104Frame::GetSummary()
{
    switch (GetStatus()) {
    case kFrameError:
        return GetErrorText();
    case kFrameIncomplete:
        return std::string(Text::kShortFrame) + Text::kMissingOpen + GetAwaitedFieldName() + Text::kMissingClose;
    default:
        break;
    }
    const uint32_t length = m_asdu.GetLength();
    // A frame without an ASDU, such as an S or U frame, is named by the kind of its control field.
    if (length == 0)
        return GetApciFrameKindName(GetKind());
    const uint8_t* asdu = m_asdu.GetData();
    std::string summary = Zel101::GetTypeIdName(asdu[0], true);
    // An ASDU too short to hold a cause is named by its type alone.
    if (length > kSummaryCauseOffset) {
        // With a one-octet cause only the octet at kSummaryCauseOffset is read, so the text comes
        // out the same whatever the configured cause length.
        Zel101::AsduCot cot(1);
        cot.SetOctet(asdu[kSummaryCauseOffset]);
        summary += "(" + cot.GetText() + ")";
    }
    return summary;
}

IParam* CZel104Frame::Describe()
{
    CParam* root = new CParam(GetApciFrameKindName(GetKind()));
    int pos = 0;
    root->AddGroup(Text::kStart68)->SetSpan(&pos, 1);
    root->AddGroup(Text::kLength)->SetText(Text::kLengthText, m_length)->SetSpan(&pos, 1);
    m_control.Describe(root, &pos);
    // The decoded ASDU goes with this call: the tree keeps its own copy of each value.
    std::optional<Zel101::AsduHolder> holder;
    if (m_asdu.GetLength() > 0) {
        // Without a configuration, the 104 defaults of ProtocolConfig decode the ASDU.
        holder.emplace(m_config != nullptr ? m_config : &kDefaultConfig, m_asdu, true);
        holder->Describe(root, &pos);
    }
    // The root spans from octet 0 to wherever the last child left pos.
    int start = 0;
    root->SetSpan(&start, pos);
    root->KeepValues();
    return root;
}

}  // namespace Zel104
