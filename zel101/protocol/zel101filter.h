// The frame filters of the host's filter expressions: the ASDU filter over the data unit
// identifier and the information-object filter over the addresses and values of the
// monitor-direction objects. Each exposes its criteria as a tree whose value nodes are
// bound to its own members and filled by IFilter::Extract. The 104 build uses the same
// filters with its own root names and its own frame format.
#pragma once

#include "framework/interfaces.h"
#include "zel101/asdu/config.h"
#include "zel101/frame/texts101.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace Zel101 {

// Takes the ASDU octets out of the bytes of one link frame; false unless the bytes are
// one complete frame that carries ASDU octets.
using AsduSource = std::function<bool(const ShardBufNode& frame, CDataNode& asdu)>;

// The FT1.2 frame of the 101 build, parsed with the configuration's lengths at each call.
AsduSource Ft12Source(const ProtocolConfig* config);

class CZel101AsduFilter : public IFilter {
public:
    // The configuration belongs to the protocol object, which outlives the filter; its
    // lengths are read at every extraction.
    // The 101 build's filter over FT1.2 frames.
    explicit CZel101AsduFilter(const ProtocolConfig* config, const char* rootName = Text::kAsduFilterRoot,
                               const char* rootText = Text::kFilterRootText);
    // A filter over the frames the source takes ASDUs from, decoded with the lengths.
    CZel101AsduFilter(const AsduLengths* lengths, AsduSource source, const char* rootName, const char* rootText);

    void Release() override;
    IParam* CreateParam() override;
    // Non-zero when the frame's ASDU header decoded; otherwise the members keep the
    // values of the last frame that did.
    int32_t Extract(ShardBufNode* frame) override;

    uint32_t m_type = 0;
    uint32_t m_address = 1;
    uint32_t m_cause = 0;
    uint32_t m_oa = 0;
    uint32_t m_pn = 0;
    uint32_t m_test = 0;
    uint32_t m_sq = 0;
    uint32_t m_count = 0;

protected:
    virtual ~CZel101AsduFilter() = default;

private:
    const AsduLengths* m_config;
    const char* m_rootName;
    const char* m_rootText;
    AsduSource m_source;
};

class CZel101InfoFilter : public IFilter {
public:
    // The 101 build's filter over FT1.2 frames.
    explicit CZel101InfoFilter(const ProtocolConfig* config, const char* rootName = Text::kInfoFilterRoot,
                               const char* rootText = Text::kFilterRootText);
    // A filter over the frames the source takes ASDUs from, decoded with the lengths.
    CZel101InfoFilter(const AsduLengths* lengths, AsduSource source, const char* rootName, const char* rootText);

    void Release() override;
    IParam* CreateParam() override;
    // Fills the address and value of every point of the frame's monitor-direction
    // objects that decoded whole (sixteen per packed object, each with its status bit as
    // the value); non-zero when there is at least one.
    int32_t Extract(ShardBufNode* frame) override;

    std::vector<uint32_t> m_addresses;
    std::vector<double> m_values;

protected:
    virtual ~CZel101InfoFilter() = default;

private:
    const AsduLengths* m_config;
    const char* m_rootName;
    const char* m_rootText;
    AsduSource m_source;
};

}  // namespace Zel101
