// Test helpers of the slave station: a slave with one device (link and common address 1,
// the protocol's default lengths), the decoding of what it queues or writes, and a
// master played by the test through a scripted port.
#pragma once

#include "tests/framework/recording_callback.h"
#include "tests/common/scriptedport.h"
#include "tests/common/zel101roles.h"
#include "zel101/asdu/asduholder.h"
#include "zel101/asdu/controlasdu.h"
#include "zel101/asdu/monitorasdu.h"
#include "zel101/frame/zel101frame.h"
#include "zel101/slave/zel101sal.h"
#include "zel101/slave/zel101slave.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zel101test {

struct SlaveDeleter {
    void operator()(Zel101::CZel101Slave* slave) const { slave->Release(); }
};
using SlavePtr = std::unique_ptr<Zel101::CZel101Slave, SlaveDeleter>;

inline Bytes ToBytes(const ShardBufNode& node)
{
    return Bytes(node.GetData(), node.GetData() + node.GetLength());
}

inline CDataNode ToRecord(const Bytes& bytes)
{
    CDataNode record;
    record.Append(bytes.data(), uint32_t(bytes.size()));
    return record;
}

// Polls until the condition holds or about ms have passed.
template <class Condition>
bool WaitFor(const Condition& condition, int ms = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A host callback that keeps the texts of outputs and events and the frames reported with
// their directions, safe from every thread.
class CTextCallback : public ICallback {
public:
    void OnCommData(CDataNode* record) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frames.push_back({Bytes(record->GetData(), record->GetData() + record->GetLength()), record->m_direction});
    }
    void OnInfoChg(IDevice*, IInfo*, int32_t) override {}
    void OnEvent(const EventRecord* record) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(CRecordingCallback::Text(record->m_text));
    }
    void OnConfigChg() override {}
    void OnOutput(const OutputRecord* record) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_outputs.push_back(CRecordingCallback::Text(record->m_text));
    }

    std::vector<std::string> Outputs()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_outputs;
    }
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    // How many frames of the octets were reported in the direction.
    size_t CountFrames(const Bytes& octets, int32_t direction)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return size_t(std::count(m_frames.begin(), m_frames.end(), std::make_pair(octets, direction)));
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_outputs;
    std::vector<std::string> m_events;
    std::vector<std::pair<Bytes, int32_t>> m_frames;
};

class SlaveFixture : public testing::Test {
protected:
    void SetUp() override
    {
        m_slave->AddCallback(&m_callback);
        m_slave->NewDevice();
        ASSERT_TRUE(m_slave->CommitNewDevice());
        m_device = m_slave->GetDeviceMgr().GetDevice(0);
    }
    void TearDown() override
    {
        m_slave->Stop();
        m_slave->RemoveCallback(&m_callback);
    }

    Zel101::ProtocolConfig& Config() { return *m_slave->GetConfig(); }

    // The ASDU of a record decoded over the slave's lengths, or null.
    std::unique_ptr<Zel101::Zel101Asdu> Decode(const ShardBufNode& record)
    {
        if (record.GetLength() == 0)
            return nullptr;
        std::unique_ptr<Zel101::Zel101Asdu> asdu = Zel101::CreateAsdu(record.GetAt(0), &Config());
        CDataNode copy;
        copy.Append(record.GetData(), record.GetLength());
        if (asdu == nullptr || !asdu->Decode(copy))
            return nullptr;
        return asdu;
    }

    // One line per ASDU: "type/cause", "-" with the P/N bit, and for a sequence or
    // several objects "xN", "SQ".
    std::string Describe(const ShardBufNode& record)
    {
        auto asdu = Decode(record);
        if (asdu == nullptr)
            return "?";
        std::string text = std::to_string(asdu->m_type) + "/" + std::to_string(asdu->GetCause());
        if (asdu->m_cot.m_negative != 0)
            text += "-";
        if (asdu->GetCount() > 1 || asdu->IsSequence())
            text += " x" + std::to_string(asdu->GetCount());
        if (asdu->IsSequence())
            text += " SQ";
        return text;
    }

    std::string OutputsText()
    {
        std::string all;
        for (const std::string& text : m_callback.Outputs())
            all += text + "\n";
        return all;
    }

    SlavePtr m_slave{new Zel101::CZel101Slave};
    Zel101::CZel101SDev* m_device = nullptr;
    CTextCallback m_callback;
};

// Encodes an ASDU object into octets.
inline Bytes Encode(Zel101::Zel101Asdu& asdu)
{
    CDataNode out;
    asdu.Encode(out);
    return ToBytes(out);
}

}  // namespace zel101test
