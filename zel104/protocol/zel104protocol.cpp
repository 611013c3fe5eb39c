/*
 * Parses recorded and received APDUs with the object's frame configuration and routes their ASDUs
 * to station points. AnalyseFrame builds a description, applies the ASDU, or both, as its flags
 * select. The filters get a source that parses each frame again with the current lengths.
 * DispatchAsdu decodes the header, picks the station by common address through the manager, and
 * passes the ASDU to the shared point updater.
 */
#include "zel104/protocol/zel104protocol.h"

#include "framework/param.h"
#include "zel101/asdu/asdu.h"
#include "zel101/asdu/lengthparams.h"
#include "zel101/asdu/texts.h"
#include "zel101/protocol/pointupdate.h"
#include "zel101/protocol/zel101filter.h"
#include "zel104/frame/texts104.h"
#include "zel104/frame/zel104frame.h"

#include <exception>
#include <memory>

namespace Zel104 {

namespace {

struct ReleaseTree {
    // Lets unique_ptr give a tree back through Release, so a throw after the tree is built does
    // not leak it.
    void operator()(IParam* tree) const { tree->Release(); }
};

// The ASDU of one complete APDU, parsed with the configuration's lengths at each call.
Zel101::AsduSource ApduSource(const ProtocolConfig* config)
{
    // The configuration is captured by pointer, so a filter parses with whatever lengths are set
    // at the time of each call.
    return [config](const ShardBufNode& frame, CDataNode& asdu) {
        CZel104Frame parsed(config, 0);
        // Incomplete frames and complete frames that carry no ASDU give the filter nothing.
        if (parsed.Parse(frame.GetData(), frame.GetLength()) != kFrameComplete || parsed.m_asdu.GetLength() == 0)
            return false;
        asdu = parsed.m_asdu;
        return true;
    };
}

}  // namespace

CZel104Protocol::CZel104Protocol() : m_devices(this) {}

CZel104Protocol::~CZel104Protocol() = default;

void CZel104Protocol::OnLinkReset() {}

IParam* CZel104Protocol::AnalyseFrame(uint32_t flags, CDataNode* record)
{
    // Nothing is parsed for a null or empty record.
    if (record == nullptr || record->GetLength() == 0)
        return nullptr;
    try {
        CZel104Frame frame(&m_config, 0);
        const int32_t status = frame.Parse(record->GetData(), record->GetLength());
        std::unique_ptr<IParam, ReleaseTree> tree;
        if ((flags & kAnalyseDescribe) != 0)
            tree.reset(status == kFrameComplete ? frame.Describe() : new CParam(frame.GetSummary()));
        if ((flags & kAnalyseApply) != 0 && status == kFrameComplete && frame.m_asdu.GetLength() > 0) {
            // The ASDU takes the record's time, so points show when the frame was recorded rather
            // than when it was analysed.
            const CTimeVal time = record->GetTime();
            frame.m_asdu.SetTime(&time);
            DispatchAsdu(frame.m_asdu);
        }
        // release hands ownership to the caller; the deleter only runs if something above throws.
        return tree.release();
    } catch (const std::exception&) {
        // Nothing thrown may reach the host; the frame is simply not analysed.
        return nullptr;
    }
}

IFilter* CZel104Protocol::CreateFilter(int32_t kind)
{
    switch (kind) {
    case 0:
        return new Zel101::CZel101AsduFilter(&m_config, ApduSource(&m_config), Text::kAsduFilterRoot,
                                             Text::kFilterRootText);
    case 1:
        return new Zel101::CZel101InfoFilter(&m_config, ApduSource(&m_config), Text::kInfoFilterRoot,
                                             Text::kFilterRootText);
    default:
        return nullptr;
    }
}

void CZel104Protocol::DispatchAsdu(const CDataNode& asdu)
{
    Zel101::Zel101Asdu header(&m_config);
    // An ASDU too short for its header is ignored.
    if (!Zel101::DecodeRecord(header, asdu))
        return;
    // The manager may create the station here, as for a monitor; otherwise a missing station gives
    // null and nothing is updated.
    CZel104Dev* station = m_devices.FindByCommonAddress(header.m_commonAddress.m_value);
    if (station != nullptr)
        Zel101::UpdatePoints(*this, *station, m_config, asdu);
}

void CZel104Protocol::AddLengthParams(IParam* root)
{
    Zel101::AddAsduLengthParams(root->AddGroup(Zel101::Text::kProtocolGroup), m_config);
}

}  // namespace Zel104
