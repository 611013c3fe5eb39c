#include "Tool/IOPort/serialparam.h"

#include "Tool/IOPort/iotexts.h"
#include "Tool/Serial/ovserial.h"
#include "Tool/Serial/serialenum.h"

#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// One option list of serial ports and the names it points into.
struct PortOptionTable {
    explicit PortOptionTable(std::vector<std::string> names) : m_names(std::move(names))
    {
        for (size_t i = 0; i < m_names.size(); ++i)
            m_entries.push_back({int32_t(i), m_names[i].c_str()});
        m_entries.push_back({0, nullptr});
    }

    const std::vector<std::string> m_names;
    std::vector<NameEntry> m_entries;
};

}  // namespace

// Every list handed out, kept for the life of the process; a list of the same texts is
// handed out again instead of being made anew, so the tables stay as few as the sets of
// texts the machine has shown.
const NameEntry* InternOptionList(std::vector<std::string> names)
{
    static std::mutex mutex;
    static std::deque<std::unique_ptr<PortOptionTable>> tables;
    std::lock_guard<std::mutex> lock(mutex);
    for (const std::unique_ptr<PortOptionTable>& table : tables) {
        if (table->m_names == names)
            return table->m_entries.data();
    }
    tables.push_back(std::make_unique<PortOptionTable>(std::move(names)));
    return tables.back()->m_entries.data();
}

SSerialParam::SSerialParam() : m_port(LibSerial::kDefaultPortName) {}

void SSerialParam::AddParams(IParam* parent, bool show, bool downlinkCaption)
{
    const auto caption = [show](const char* text) { return show ? text : nullptr; };
    parent->AddChild(caption(downlinkCaption ? IoText::kDownlinkPort : IoText::kPortName),
                     ParamValue::FromString(m_port), GetPortOptions());
    parent->AddChild(caption(IoText::kBaudRate), ParamValue::FromInt(m_baud), IoText::kBaudRates);
    parent->AddChild(caption(IoText::kDataBits), ParamValue::FromInt(m_dataBits), IoText::kDataBitsOptions);
    parent->AddChild(caption(IoText::kStopBits), ParamValue::FromInt(m_stopBits), IoText::kStopBitsOptions);
    parent->AddChild(caption(IoText::kParity), ParamValue::FromInt(m_parity), IoText::kParityOptions);
}

const NameEntry* SSerialParam::GetPortOptions()
{
    std::vector<SSerInfo> ports;
    try {
        EnumSerialPorts(ports, false);
    } catch (const std::exception&) {
        ports.clear();
    }
    std::vector<std::string> names;
    for (const SSerInfo& port : ports)
        names.push_back(port.m_portName);
    return InternOptionList(std::move(names));
}

int64_t SSerialParam::GetOctetMicros() const
{
    constexpr int64_t kStopCodeOneAndHalf = 1;
    constexpr int64_t kStopCodeTwo = 2;
    constexpr int64_t kParityNone = 0;
    if (m_baud < 1)
        return 0;
    // Counted in half bits, for one and a half stop bits.
    int64_t halfBits = 2 * (1 + int64_t(m_dataBits) + (m_parity == kParityNone ? 0 : 1));
    halfBits += m_stopBits == kStopCodeOneAndHalf ? 3 : m_stopBits == kStopCodeTwo ? 4 : 2;
    return (halfBits * 1000000 + m_baud) / (2 * int64_t(m_baud));
}
