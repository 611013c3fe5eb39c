/*
 * Classifies, builds and describes the four-octet APCI control field. GetKind reads the format
 * bits of C1 and C3 and maps a U frame's C1 through a table of U function octets; SetKind and the
 * sequence setters write the octets back; Describe turns them into a tree of spans for the frame
 * view. The name lookups fall back to the unparsed text for any key missing from the text tables.
 */
#include "zel104/frame/apcicontrol.h"

#include "zel101/asdu/asdu.h"
#include "zel101/asdu/texts.h"
#include "zel104/frame/texts104.h"

namespace Zel104 {

namespace {

struct UCode {
    uint8_t m_octet;
    ApciFrameKind m_kind;
};

// SetKind and GetKind both search this table, so each U kind and its octet must appear exactly
// once. A C1 octet that is not listed reads as an undefined U frame.
constexpr UCode kUCodes[] = {
    {kUTestAct, kApciTestAct}, {kUTestCon, kApciTestCon},   {kUStopAct, kApciStopAct},
    {kUStopCon, kApciStopCon}, {kUStartAct, kApciStartAct}, {kUStartCon, kApciStartCon},
};

}  // namespace

const char* GetApciFrameKindName(int32_t kind)
{
    return Zel101::LookupName(Text::kFrameKindNames, kind, Zel101::Text::kUnparsed);
}

const char* GetApciUBitName(int32_t kind)
{
    return Zel101::LookupName(Text::kUBitNames, kind, Zel101::Text::kUnparsed);
}

ApciFrameKind ApciControl::GetKind() const
{
    const bool c1Bit0 = (m_c1 & 0x01) != 0;
    const bool c3Bit0 = (m_c3 & 0x01) != 0;
    if (!c1Bit0 && !c3Bit0)
        return kApciI;
    if (!c1Bit0 || c3Bit0)
        return kApciUnknown;
    if ((m_c1 & 0x02) == 0)
        return kApciS;
    for (const UCode& code : kUCodes) {
        if (code.m_octet == m_c1)
            return code.m_kind;
    }
    return kApciUndefinedU;
}

void ApciControl::SetKind(int32_t kind)
{
    if (kind == kApciS) {
        m_c1 = kSFormat;
        m_c2 = 0;
        return;
    }
    for (const UCode& code : kUCodes) {
        if (code.m_kind == kind) {
            m_c1 = code.m_octet;
            m_c2 = m_c3 = m_c4 = 0;
            return;
        }
    }
}

void ApciControl::SetSendSeq(uint32_t n)
{
    // N(S) goes in the upper seven bits of C1, with bit 0 clear, and its next eight bits go in C2.
    // For example, n = 300 gives C1 = 88 (600 cut to a byte) and C2 = 2, and GetSendSeq reads 2 *
    // 128 + 44 = 300; n = 32768 writes 0 and 0.
    m_c1 = uint8_t(n * 2);
    m_c2 = uint8_t(n >> 7);
}

void ApciControl::SetRecvSeq(uint32_t n)
{
    m_c3 = uint8_t(n * 2);
    m_c4 = uint8_t(n >> 7);
}

uint32_t ApciControl::GetValue() const
{
    return uint32_t(m_c1) << 24 | uint32_t(m_c2) << 16 | uint32_t(m_c3) << 8 | m_c4;
}

void ApciControl::SetValue(uint32_t value)
{
    m_c1 = uint8_t(value >> 24);
    m_c2 = uint8_t(value >> 16);
    m_c3 = uint8_t(value >> 8);
    m_c4 = uint8_t(value);
}

void ApciControl::Describe(IParam* parent, int* pos)
{
    const ApciFrameKind kind = GetKind();
    IParam* group = parent->AddGroup(Text::kControl);
    // The group takes its span from pos and moves pos past the field; the children start from this
    // copy, one octet each.
    int octet = *pos;
    group->SetText(Text::kControlText, GetValue(), GetApciFrameKindName(kind))->SetSpan(pos, 4)->SetExpanded(true);
    IParam* c1 = group->AddChild(Text::kOctet1, ParamValue::FromByte(m_c1));
    IParam* c2 = group->AddChild(Text::kOctet2, ParamValue::FromByte(m_c2));
    IParam* c3 = group->AddChild(Text::kOctet3, ParamValue::FromByte(m_c3));
    IParam* c4 = group->AddChild(Text::kOctet4, ParamValue::FromByte(m_c4));
    for (IParam* child : {c1, c2, c3, c4})
        child->SetSpan(&octet, 1);
    c2->SetText(Text::kOctet2Text, m_c2);
    c4->SetText(Text::kOctet4Text, m_c4);
    switch (kind) {
    case kApciI:
        c1->SetText(Text::kOctet1SendText, m_c1, GetSendSeq());
        c3->SetText(Text::kOctet3RecvText, m_c3, GetRecvSeq());
        break;
    case kApciS:
        c1->SetText(Text::kOctet1Text, m_c1);
        c3->SetText(Text::kOctet3RecvText, m_c3, GetRecvSeq());
        break;
    case kApciUnknown:
    case kApciUndefinedU:
        // Any peer can send such a field: the tree says so instead of failing.
        c1->SetText(Text::kOctet1Text, m_c1);
        c3->SetText(Text::kOctet3Text, m_c3);
        group->AddGroup(Text::kInvalidFormat);
        break;
    default:
        c1->SetText(Text::kOctet1UText, m_c1, GetApciUBitName(kind));
        c3->SetText(Text::kOctet3Text, m_c3);
        break;
    }
}

}  // namespace Zel104
