/*
 * Turns a monitor-direction ASDU record into one callback per point value. ForEachPointValue reads
 * the type identification from the record's first octet, sends packed single points to their own
 * visitor, and otherwise picks states or measured values through GetPointValueKind. Each visitor
 * decodes the record into the matching object ASDU, hands back the cause and calls the visitor for
 * every object that decoded whole.
 */
#include "zel101/asdu/pointvalues.h"

#include "zel101/asdu/asdunames.h"
#include "zel101/asdu/monitorasdu.h"

namespace Zel101 {

namespace {

// Decodes the family's ASDU from the record; the objects decoded whole are
// asdu.m_objects[0 .. GetCompleteCount() - 1].
bool Decode(Zel101Asdu& asdu, const CDataNode& record, uint8_t* cause)
{
    if (!DecodeRecord(asdu, record))
        return false;
    // On a failed decode this is not reached, so the caller's cause keeps its previous value.
    if (cause != nullptr)
        *cause = asdu.GetCause();
    return true;
}

bool VisitPoints(const AsduLengths* config, const CDataNode& record, const PointValueVisitor& visit, uint8_t* cause)
{
    YXAsduBase asdu(config);
    if (!Decode(asdu, record, cause))
        return false;
    for (int i = 0; i < asdu.GetCompleteCount(); ++i) {
        const YXObject& object = asdu.m_objects[size_t(i)];
        // The time pointer refers into the local asdu, so it is valid only during the visit call.
        visit({asdu.GetAddress(i), object.IsOn() ? 1.0 : 0.0, object.IsOn(), object.m_noTime ? nullptr : &object.m_time});
    }
    return true;
}

bool VisitPacked(const AsduLengths* config, const CDataNode& record, const PointValueVisitor& visit, uint8_t* cause)
{
    SCDAsdu asdu(config);
    if (!Decode(asdu, record, cause))
        return false;
    for (int i = 0; i < asdu.GetCompleteCount(); ++i) {
        const SCDObject& object = asdu.m_objects[size_t(i)];
        // The status bit is the state; the change-detection bit only tells whether the
        // point changed since the last report.
        for (uint32_t bit = 0; bit < 16; ++bit) {
            // For example, status 0x0005 at address 100 gives on for 100 and 102 and off for 101
            // and 103 to 115.
            const bool on = ((object.m_status >> bit) & 1) != 0;
            // Packed points carry no time tag, so every value gets a null time.
            visit({asdu.GetAddress(i) + bit, on ? 1.0 : 0.0, on, nullptr});
        }
    }
    return true;
}

bool VisitMeasured(const AsduLengths* config, const CDataNode& record, const PointValueVisitor& visit, uint8_t* cause)
{
    YCAsduBase asdu(config);
    if (!Decode(asdu, record, cause))
        return false;
    for (int i = 0; i < asdu.GetCompleteCount(); ++i) {
        const YCObject& object = asdu.m_objects[size_t(i)];
        // A scaled value of -5 arrives as -5.0; m_on is always false for measured values.
        const double value = object.m_short ? double(object.m_shortValue) : double(object.m_floatValue);
        visit({asdu.GetAddress(i), value, false, nullptr});
    }
    return true;
}

}  // namespace

PointValueKind GetPointValueKind(uint8_t type)
{
    switch (type) {
    case TypeId::kSinglePoint:
    case TypeId::kDoublePoint:
    case TypeId::kPackedSinglePoints:
        return PointValueKind::State;
    case TypeId::kSinglePointTime:
    case TypeId::kDoublePointTime:
    case TypeId::kSinglePointCp56:
    case TypeId::kDoublePointCp56:
        return PointValueKind::Soe;
    case TypeId::kNormalised:
    case TypeId::kScaled:
    case TypeId::kShortFloat:
    case TypeId::kNormalisedNoQuality:
        return PointValueKind::Measured;
    default:
        return PointValueKind::None;
    }
}

bool ForEachPointValue(const AsduLengths* config, const CDataNode& record, const PointValueVisitor& visit,
                       uint8_t* cause)
{
    if (record.GetLength() == 0)
        return false;
    const uint8_t type = record.GetAt(0);
    // This check must come before the switch, because GetPointValueKind reports the packed type as
    // State, and VisitPoints would decode it as single or double points.
    if (type == SCDAsdu::kType)
        return VisitPacked(config, record, visit, cause);
    switch (GetPointValueKind(type)) {
    case PointValueKind::State:
    case PointValueKind::Soe:
        return VisitPoints(config, record, visit, cause);
    case PointValueKind::Measured:
        return VisitMeasured(config, record, visit, cause);
    // Step positions, integrated totals and commands fall through to false without decoding, so
    // cause is left untouched.
    case PointValueKind::None:
        break;
    }
    return false;
}

}  // namespace Zel101
