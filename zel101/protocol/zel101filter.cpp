/*
 * Implements the two frame filters that the host's filter expressions test against. Each filter
 * gets the ASDU octets of a frame through its AsduSource and decodes them with the lengths it was
 * built with. It then stores what it found in its public members, which the tree from CreateParam
 * names. A frame that cannot be read leaves the ASDU filter's members as they were, but empties
 * the information-object filter's lists.
 */
#include "zel101/protocol/zel101filter.h"

#include "framework/param.h"
#include "zel101/asdu/asdu.h"
#include "zel101/asdu/pointvalues.h"
#include "zel101/frame/zel101frame.h"

#include <exception>
#include <utility>

namespace Zel101 {

// The lambda keeps only the config pointer, so the configuration must outlive the source, and
// length changes take effect at the next frame. Each call parses with a fresh CZel101Frame, so no
// parser state carries over between frames.
AsduSource Ft12Source(const ProtocolConfig* config)
{
    return [config](const ShardBufNode& frame, CDataNode& asdu) {
        CZel101Frame parsed(config, 0);
        // A frame that parses as complete but carries no ASDU octets is also refused, so the
        // filters only ever see frames that hold a data unit.
        if (parsed.Parse(frame.GetData(), frame.GetLength()) != kFrameComplete || parsed.m_asdu.GetLength() == 0)
            return false;
        asdu = parsed.m_asdu;
        return true;
    };
}

// The configuration serves twice here: once as the decoding lengths, and once as the frame
// parser's settings inside Ft12Source.
CZel101AsduFilter::CZel101AsduFilter(const ProtocolConfig* config, const char* rootName, const char* rootText)
    : CZel101AsduFilter(config, Ft12Source(config), rootName, rootText)
{
}

CZel101AsduFilter::CZel101AsduFilter(const AsduLengths* lengths, AsduSource source, const char* rootName, const char* rootText)
    : m_config(lengths), m_rootName(rootName), m_rootText(rootText), m_source(std::move(source))
{
}

void CZel101AsduFilter::Release()
{
    // The destructor is protected, so the owner ends the filter through Release, and the filter
    // must have been made with new.
    delete this;
}

IParam* CZel101AsduFilter::CreateParam()
{
    // The caller owns the returned tree. The type and cause nodes carry name tables, so their
    // values can be shown by name.
    CParam* root = new CParam(m_rootName);
    root->SetText("%s", m_rootText);
    root->AddChild(Text::kFilterType, ParamValue::FromDword(m_type), GetTypeIdNameTable())->SetText("%s", Text::kFilterTypeText);
    root->AddChild(Text::kFilterAddress, ParamValue::FromDword(m_address))->SetText("%s", Text::kFilterAddressText);
    root->AddChild(Text::kFilterCause, ParamValue::FromDword(m_cause), GetCauseNameTable())
        ->SetText("%s", Text::kFilterCauseText);
    root->AddChild(Text::kFilterOa, ParamValue::FromDword(m_oa))->SetText("%s", Text::kFilterOaText);
    root->AddChild(Text::kFilterPn, ParamValue::FromDword(m_pn))->SetText("%s", Text::kFilterPnText);
    root->AddChild(Text::kFilterTest, ParamValue::FromDword(m_test))->SetText("%s", Text::kFilterTestText);
    root->AddChild(Text::kFilterSq, ParamValue::FromDword(m_sq))->SetText("%s", Text::kFilterSqText);
    root->AddChild(Text::kFilterCount, ParamValue::FromDword(m_count))->SetText("%s", Text::kFilterCountText);
    return root;
}

// Returns 0 for a null frame, a refused frame, an undecodable header or a thrown std::exception.
int32_t CZel101AsduFilter::Extract(ShardBufNode* frame)
{
    if (frame == nullptr)
        return 0;
    try {
        CDataNode asdu;
        if (!m_source(*frame, asdu))
            return 0;
        Zel101Asdu header(m_config);
        if (!DecodeRecord(header, asdu))
            return 0;
        // The members are written only after DecodeRecord succeeded, so a failed frame never
        // leaves a mix of old and new values.
        m_address = header.m_commonAddress.m_value;
        m_type = header.m_type;
        m_cause = header.m_cot.m_cause;
        // With a one-octet cause field there is no originator address, so the originator criterion
        // reads 0.
        m_oa = header.m_cot.GetWidth() > 1 ? header.m_cot.m_originator : 0;
        m_pn = header.m_cot.m_negative;
        m_test = header.m_cot.m_test;
        m_sq = header.IsSequence() ? 1 : 0;
        m_count = uint32_t(header.GetCount());
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

CZel101InfoFilter::CZel101InfoFilter(const ProtocolConfig* config, const char* rootName, const char* rootText)
    : CZel101InfoFilter(config, Ft12Source(config), rootName, rootText)
{
}

CZel101InfoFilter::CZel101InfoFilter(const AsduLengths* lengths, AsduSource source, const char* rootName, const char* rootText)
    : m_config(lengths), m_rootName(rootName), m_rootText(rootText), m_source(std::move(source))
{
}

void CZel101InfoFilter::Release()
{
    delete this;
}

IParam* CZel101InfoFilter::CreateParam()
{
    CParam* root = new CParam(m_rootName);
    root->SetText("%s", m_rootText);
    root->AddChild(Text::kFilterInfoAddress, ParamValue::FromDwordList(m_addresses))
        ->SetText("%s", Text::kFilterInfoAddressText);
    root->AddChild(Text::kFilterValue, ParamValue::FromDoubleList(m_values))->SetText("%s", Text::kFilterValueText);
    return root;
}

// Clears both lists before anything else, so every failure path leaves them empty rather than
// holding the previous frame's points.
int32_t CZel101InfoFilter::Extract(ShardBufNode* frame)
{
    m_addresses.clear();
    m_values.clear();
    if (frame == nullptr)
        return 0;
    try {
        CDataNode asdu;
        if (!m_source(*frame, asdu))
            return 0;
        // Both lists grow together, so m_addresses[i] and m_values[i] always describe the same
        // point.
        ForEachPointValue(m_config, asdu, [this](const PointValue& value) {
            m_addresses.push_back(value.m_address);
            m_values.push_back(value.m_value);
        });
    } catch (const std::exception&) {
        // An exception partway through the walk discards the points already gathered, so a frame
        // is never partly matched.
        m_addresses.clear();
        m_values.clear();
    }
    // An ASDU that decodes but yields no points still gives 0.
    return m_addresses.empty() ? 0 : 1;
}

}  // namespace Zel101
