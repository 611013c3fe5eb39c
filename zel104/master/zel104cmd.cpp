/*
 * Holds an APDU template as a control field plus user-data octets, and converts it to and from its
 * wire form (a six-octet header followed by the user data) and to a parameter tree whose groups
 * span those octets.
 */
#include "zel104/master/zel104cmd.h"

#include "framework/param.h"
#include "zel104/frame/texts104.h"
#include "zel104/frame/zel104frame.h"

namespace Zel104 {

namespace {

// Octets before the user data: start, length and the four control octets.
constexpr uint32_t kHeaderOctets = 6;

}  // namespace

void Zel104Cmd::Release()
{
    // Objects are freed only here because the destructor is protected; nothing may use the object
    // after this call.
    delete this;
}

const char* Zel104Cmd::GetName()
{
    return GetApciFrameKindName(m_control.GetKind());
}

const char* Zel104Cmd::GetTitle()
{
    return GetName();
}

IParam* Zel104Cmd::Describe()
{
    IParam* root = new CParam(GetName());
    int pos = 0;
    // The same pos is handed from group to group in order: the start octet, the length octet, then
    // the control field's own groups.
    root->AddGroup(Text::kStart68)->SetSpan(&pos, 1);
    root->AddGroup(Text::kLength)
        ->SetText(Text::kLengthText, int(m_userData.GetLength() + CZel104Frame::kControlOctets))
        ->SetSpan(&pos, 1);
    m_control.Describe(root, &pos);
    int start = 0;
    // The root gets its own offset counter starting at 0 and spans the header plus the user data,
    // so 10 user-data octets give a span of 16.
    root->SetSpan(&start, int32_t(kHeaderOctets + m_userData.GetLength()));
    return root;
}

int32_t Zel104Cmd::Decode(CDataNode* frame)
{
    if (frame == nullptr)
        return 0;
    const uint32_t length = frame->GetLength();
    const uint8_t* data = frame->GetData();
    // Octet 1, the announced length, is never compared with the real length; everything after
    // octet 5 becomes user data. For example, a 20-octet frame gives 14 user-data octets and
    // returns 14.
    if (length <= kHeaderOctets || data[0] != CZel104Frame::kStart)
        return int32_t(length);
    m_control.m_c1 = data[2];
    m_control.m_c2 = data[3];
    m_control.m_c3 = data[4];
    m_control.m_c4 = data[5];
    m_userData.Clear();
    m_userData.Append(data + kHeaderOctets, length - kHeaderOctets);
    return int32_t(length - kHeaderOctets);
}

int32_t Zel104Cmd::Encode(CDataNode* out)
{
    if (out == nullptr)
        return 0;
    // out is emptied first, so a template that is refused leaves out empty and returns 0.
    out->Clear();
    // A length octet cannot announce more.
    if (m_userData.GetLength() > CZel104Frame::kMaxAsduOctets)
        return 0;
    const uint32_t value = m_control.GetValue();
    // The control value is written most significant octet first into octets 2 to 5. With 10
    // user-data octets, out receives 16 octets and 16 is returned.
    const uint8_t header[] = {CZel104Frame::kStart, uint8_t(m_userData.GetLength() + CZel104Frame::kControlOctets),
                              uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    out->Append(header, sizeof header);
    out->Append(m_userData.GetData(), m_userData.GetLength());
    return int32_t(out->GetLength());
}

void Zel104Cmd::DescribeAsdu(IParam*, int*) {}

void Zel104Cmd::SyncAsdu(bool) {}

}  // namespace Zel104
