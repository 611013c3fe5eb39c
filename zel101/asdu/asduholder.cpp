#include "zel101/asdu/asduholder.h"

#include "zel101/asdu/controlasdu.h"
#include "zel101/asdu/monitorasdu.h"
#include "zel101/asdu/texts.h"

namespace Zel101 {

std::unique_ptr<Zel101Asdu> CreateAsdu(uint8_t type, const AsduLengths* config)
{
    switch (type) {
    case 1: return std::make_unique<YXAsdu<1>>(config);
    case 2: return std::make_unique<YXAsdu<2>>(config);
    case 3: return std::make_unique<YXAsdu<3>>(config);
    case 4: return std::make_unique<YXAsdu<4>>(config);
    case 30: return std::make_unique<YXAsdu<30>>(config);
    case 31: return std::make_unique<YXAsdu<31>>(config);
    case 5: return std::make_unique<StepPosAsdu<5>>(config);
    case 6: return std::make_unique<StepPosAsdu<6>>(config);
    case 9: return std::make_unique<YCAsdu<9>>(config);
    case 10: return std::make_unique<YCAsdu<10>>(config);
    case 11: return std::make_unique<YCAsdu<11>>(config);
    case 12: return std::make_unique<YCAsdu<12>>(config);
    case 13: return std::make_unique<YCAsdu<13>>(config);
    case 14: return std::make_unique<YCAsdu<14>>(config);
    case 21: return std::make_unique<YCAsdu<21>>(config);
    case 34: return std::make_unique<YCAsdu<34>>(config);
    case 35: return std::make_unique<YCAsdu<35>>(config);
    case 36: return std::make_unique<YCAsdu<36>>(config);
    case 15: return std::make_unique<BCRAsdu>(config);
    case 20: return std::make_unique<SCDAsdu>(config);
    case 45: return std::make_unique<YKCSOAsdu>(config);
    case 46: return std::make_unique<YKDCOAsdu>(config);
    case 70: return std::make_unique<InitOverAsdu>(config);
    case 100: return std::make_unique<GICallAsdu>(config);
    case 103: return std::make_unique<SynClockAsdu>(config);
    case 104: return std::make_unique<TestAsdu>(config);
    case 105: return std::make_unique<ResetAsdu>(config);
    case 106: return std::make_unique<DelayGetAsdu>(config);
    default: return nullptr;
    }
}

AsduHolder::AsduHolder(const AsduLengths* config, const CDataNode& asduBytes, bool expandUnknown)
    : m_config(config), m_bytes(asduBytes), m_expandUnknown(expandUnknown)
{
    if (m_bytes.GetLength() > 0) {
        m_type = m_bytes.GetData()[0];
        m_asdu = CreateAsdu(m_type, m_config);
    }
}

void AsduHolder::Decode()
{
    if (m_decoded)
        return;
    m_decoded = true;
    if (m_asdu != nullptr) {
        CByteReader reader(m_bytes);
        m_asdu->DecodeFrom(reader, m_bytes.GetTime());
    }
}

void AsduHolder::Describe(IParam* parent, int* pos)
{
    Decode();
    const char* name = GetTypeIdName(m_type, false);
    const std::string text = name != nullptr ? std::string(name) : FormatString(Text::kUnknownType, m_type);
    IParam* node = parent->AddGroup(Text::kAsdu);
    node->SetText(Text::kAsduText, text.c_str());
    const int start = *pos;
    int end = start;
    node->SetSpan(&end, int(m_bytes.GetLength()));
    if (m_asdu != nullptr) {
        m_asdu->Describe(node, pos);
        node->SetExpanded(true);
    } else {
        node->SetExpanded(m_expandUnknown);
    }
    *pos = end;
}

}  // namespace Zel101
