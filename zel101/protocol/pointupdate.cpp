/*
 * Applies one received ASDU record to one device's points. The record's first octet picks the kind
 * of values, and the kind picks the telemetry or telesignal table. ForEachPointValue then hands
 * over each decoded object, which is matched by information object address and applied according
 * to the kind.
 */
#include "zel101/protocol/pointupdate.h"

#include "framework/ycinfo.h"
#include "framework/yxinfo.h"
#include "zel101/asdu/asdunames.h"
#include "zel101/asdu/pointvalues.h"
#include "zel101/protocol/zel101infomgr.h"

namespace Zel101 {

void UpdatePoints(CProtocol& protocol, IDevice& device, const AsduLengths& lengths, const CDataNode& record)
{
    if (record.GetLength() == 0)
        return;
    const PointValueKind kind = GetPointValueKind(record.GetAt(0));
    if (kind == PointValueKind::None)
        return;
    // Measured values go to the telemetry table, and state and sequence-of-events reports go to
    // the telesignal table. A manager that is not a CZel101InfoMgr ends the call without any
    // change.
    auto* table = dynamic_cast<CZel101InfoMgr*>(device.GetInfoMgr(kind == PointValueKind::Measured ? kInfoYc : kInfoYx));
    if (table == nullptr)
        return;
    const CTimeVal time = record.GetTime();
    // Written with the header, before the first value is visited.
    uint8_t cause = 0;
    ForEachPointValue(
        &lengths, record,
        [&](const PointValue& value) {
            CInfo* point = table->FindByInfoAddress(value.m_address);
            // Objects whose address has no point in the table are skipped one by one; the rest of
            // the record is still applied.
            if (point == nullptr)
                return;
            switch (kind) {
            case PointValueKind::State:
                if (auto* yx = dynamic_cast<YXInfo*>(point))
                    yx->UpdateValue(value.m_on, cause == Cause::kSpontaneous, &time, false);
                break;
            case PointValueKind::Soe: {
                // An object without its own time tag uses the record's time as the event time.
                const CTimeVal tag = value.m_time != nullptr ? value.m_time->ToTimeVal() : time;
                protocol.GetCallbackList().FireSoeEvent(&time, point->GetAddress(), point->GetFullName(), &tag,
                                                        value.m_on);
                break;
            }
            case PointValueKind::Measured:
                if (auto* yc = dynamic_cast<YCInfo*>(point))
                    yc->UpdateValue(value.m_value, &time);
                break;
            case PointValueKind::None:
                break;
            }
        },
        &cause);
}

}  // namespace Zel101
