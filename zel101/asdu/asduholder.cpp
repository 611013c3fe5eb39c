/*
 * Creates the ASDU class that matches the first octet of the received ASDU bytes and shows the
 * result as one description node. CreateAsdu maps a type identification to a class. AsduHolder
 * keeps its own copy of the bytes and decodes the object once, on demand. Describe places the
 * fields under a node that covers the whole byte span, whether or not the type had a class.
 */
#include "zel101/asdu/asduholder.h"

#include "zel101/asdu/asdunames.h"
#include "zel101/asdu/controlasdu.h"
#include "zel101/asdu/monitorasdu.h"
#include "zel101/asdu/texts.h"

namespace Zel101 {

std::unique_ptr<Zel101Asdu> CreateAsdu(uint8_t type, const AsduLengths* config)
{
    // Monitor types of one family share a template stamped with their type. Types with no case
    // here give null, for example kBitString, the set-point commands, counter interrogation and
    // read.
    switch (type) {
    case TypeId::kSinglePoint: return std::make_unique<YXAsdu<TypeId::kSinglePoint>>(config);
    case TypeId::kSinglePointTime: return std::make_unique<YXAsdu<TypeId::kSinglePointTime>>(config);
    case TypeId::kDoublePoint: return std::make_unique<YXAsdu<TypeId::kDoublePoint>>(config);
    case TypeId::kDoublePointTime: return std::make_unique<YXAsdu<TypeId::kDoublePointTime>>(config);
    case TypeId::kSinglePointCp56: return std::make_unique<YXAsdu<TypeId::kSinglePointCp56>>(config);
    case TypeId::kDoublePointCp56: return std::make_unique<YXAsdu<TypeId::kDoublePointCp56>>(config);
    case TypeId::kStepPosition: return std::make_unique<StepPosAsdu<TypeId::kStepPosition>>(config);
    case TypeId::kStepPositionTime: return std::make_unique<StepPosAsdu<TypeId::kStepPositionTime>>(config);
    case TypeId::kNormalised: return std::make_unique<YCAsdu<TypeId::kNormalised>>(config);
    case TypeId::kNormalisedTime: return std::make_unique<YCAsdu<TypeId::kNormalisedTime>>(config);
    case TypeId::kScaled: return std::make_unique<YCAsdu<TypeId::kScaled>>(config);
    case TypeId::kScaledTime: return std::make_unique<YCAsdu<TypeId::kScaledTime>>(config);
    case TypeId::kShortFloat: return std::make_unique<YCAsdu<TypeId::kShortFloat>>(config);
    case TypeId::kShortFloatTime: return std::make_unique<YCAsdu<TypeId::kShortFloatTime>>(config);
    case TypeId::kNormalisedNoQuality: return std::make_unique<YCAsdu<TypeId::kNormalisedNoQuality>>(config);
    case TypeId::kNormalisedCp56: return std::make_unique<YCAsdu<TypeId::kNormalisedCp56>>(config);
    case TypeId::kScaledCp56: return std::make_unique<YCAsdu<TypeId::kScaledCp56>>(config);
    case TypeId::kShortFloatCp56: return std::make_unique<YCAsdu<TypeId::kShortFloatCp56>>(config);
    case TypeId::kIntegratedTotals: return std::make_unique<BCRAsdu>(config);
    case TypeId::kPackedSinglePoints: return std::make_unique<SCDAsdu>(config);
    case TypeId::kSingleCommand: return std::make_unique<YKCSOAsdu>(config);
    case TypeId::kDoubleCommand: return std::make_unique<YKDCOAsdu>(config);
    case TypeId::kEndOfInitialisation: return std::make_unique<InitOverAsdu>(config);
    case TypeId::kInterrogation: return std::make_unique<GICallAsdu>(config);
    case TypeId::kClockSync: return std::make_unique<SynClockAsdu>(config);
    case TypeId::kTest: return std::make_unique<TestAsdu>(config);
    case TypeId::kResetProcess: return std::make_unique<ResetAsdu>(config);
    case TypeId::kDelayAcquisition: return std::make_unique<DelayGetAsdu>(config);
    default: return nullptr;
    }
}

AsduHolder::AsduHolder(const AsduLengths* config, const CDataNode& asduBytes, bool expandUnknown)
    : m_config(config), m_bytes(asduBytes), m_expandUnknown(expandUnknown)
{
    // Empty bytes leave the type at 0 and create no object, so Describe adds no field nodes.
    if (m_bytes.GetLength() > 0) {
        m_type = m_bytes.GetData()[0];
        m_asdu = CreateAsdu(m_type, m_config);
    }
}

void AsduHolder::Decode()
{
    if (m_decoded)
        return;
    // The flag is set before decoding, so a failed decode is not retried. DecodeRecord leaves
    // m_bytes unchanged, and its result is dropped.
    m_decoded = true;
    if (m_asdu != nullptr)
        DecodeRecord(*m_asdu, m_bytes);
}

void AsduHolder::Describe(IParam* parent, int* pos)
{
    Decode();
    // Without the default, an unnamed type gives null here, which selects the unknown-type text
    // formatted with the type number.
    const char* name = GetTypeIdName(m_type, false);
    IParam* node = parent->AddGroup(Text::kAsdu);
    if (name != nullptr)
        node->SetText(Text::kAsduText, name);
    else
        node->SetText(Text::kAsduText, FormatString(Text::kUnknownType, m_type).c_str());
    const int start = *pos;
    int end = start;
    // The span is taken on a copy of the position. It covers all ASDU bytes, while the field nodes
    // below start from the unchanged *pos.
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
