/*
 * Turns recorded frames into description trees and point updates. AnalyseFrame parses a record,
 * describes it and, when asked, passes its ASDU through Feed to the device that the link and
 * common addresses pick. DispatchAsdu then runs UpdatePoints with that device's configuration, or
 * with the protocol's own when the device has none.
 */
#include "zel101/protocol/zel101protocol.h"

#include "framework/param.h"
#include "zel101/asdu/asdu.h"
#include "zel101/asdu/lengthparams.h"
#include "zel101/frame/texts101.h"
#include "zel101/protocol/pointupdate.h"
#include "zel101/protocol/zel101dev.h"
#include "zel101/protocol/zel101filter.h"
#include "zel101/frame/zel101frame.h"

#include <exception>
#include <memory>

namespace Zel101 {

namespace {

// Releases the tree through its interface, so a tree already built is not leaked when Feed throws
// and AnalyseFrame returns null.
struct ReleaseTree {
    void operator()(IParam* tree) const { tree->Release(); }
};

}  // namespace

CZel101Protocol::CZel101Protocol() = default;

CZel101Protocol::~CZel101Protocol() = default;

IParam* CZel101Protocol::AnalyseFrame(uint32_t flags, CDataNode* record)
{
    if (record == nullptr || record->GetLength() == 0)
        return nullptr;
    try {
        CZel101Frame frame(&m_config, 0);
        const int32_t status = frame.ParseRecord(record->GetData(), record->GetLength());
        std::unique_ptr<IParam, ReleaseTree> tree;
        if ((flags & kAnalyseDescribe) != 0)
            tree.reset(status == kFrameComplete ? frame.Describe() : new CParam(frame.GetSummary()));
        // Applying requires a complete frame, whether or not a description was asked for.
        if ((flags & kAnalyseApply) != 0 && status == kFrameComplete) {
            // Stamped only now: the description decodes with the frame's own time.
            const CTimeVal time = record->GetTime();
            frame.m_asdu.SetTime(&time);
            Feed(frame.m_asdu, frame.m_address.m_value, time);
        }
        return tree.release();
    } catch (const std::exception&) {
        // Nothing thrown may reach the host; the frame is simply not analysed.
        return nullptr;
    }
}

void CZel101Protocol::Feed(const CDataNode& asdu, uint32_t linkAddress, const CTimeVal& time)
{
    Zel101Asdu header(&m_config);
    if (!DecodeRecord(header, asdu))
        return;
    CZel101Dev* device = FindOrCreateDevice(int32_t(linkAddress), header.m_commonAddress.m_value);
    if (device == nullptr)
        return;
    // Copies the ASDU only when its time differs from the reception time; when they match, the
    // original is dispatched as it is.
    if (asdu.m_time.m_seconds == time.m_seconds && asdu.m_time.m_microseconds == time.m_microseconds) {
        DispatchAsdu(device, &asdu);
        return;
    }
    CDataNode stamped(asdu);
    stamped.SetTime(&time);
    DispatchAsdu(device, &stamped);
}

void CZel101Protocol::AddLengthParams(IParam* group)
{
    // The link address length is limited to one or two octets.
    group->AddChild(Text::kLinkAddressLength, ParamValue::FromInt(m_config.m_linkAddressLength), kOneOrTwoOctets);
    AddAsduLengthParams(group, m_config);
}

IFilter* CZel101Protocol::CreateFilter(int32_t kind)
{
    switch (kind) {
    case 0:
        // Each filter keeps a pointer to m_config, so the protocol must outlive the filters it
        // creates.
        return new CZel101AsduFilter(&m_config);
    case 1:
        return new CZel101InfoFilter(&m_config);
    default:
        return nullptr;
    }
}

void CZel101Protocol::DispatchAsdu(CZel101Dev* device, const CDataNode* record)
{
    if (device == nullptr || record == nullptr)
        return;
    const ProtocolConfig* config = device->GetConfig();
    // The device's own configuration wins, and m_config is only the fallback.
    UpdatePoints(*this, *device, config != nullptr ? *config : m_config, *record);
}

}  // namespace Zel101
