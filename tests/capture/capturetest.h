// Helpers of the capture tests: an owner protocol for the capture's reports, a log of the
// reported frames that any thread may fill, and settings for captures on pseudo-terminals.
#pragma once

#include "Tool/Capture/captureparam.h"
#include "framework/protocol.h"
#include "tests/common/barerole.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace CaptureTest {

// A channel monitor that does nothing but own a capture's reports.
class COwner : public CBareRole {
public:
    COwner() : CBareRole(kProtocolMonitor) {}
};

// One reported frame record.
struct SReport {
    std::string bytes;
    int32_t direction = -1;
    int32_t flags = 0;
    std::string summary;
    CTimeVal time;
};

inline std::string Text(const ShardBufNode& node)
{
    return std::string(reinterpret_cast<const char*>(node.GetData()), node.GetLength());
}

// Keeps every reported frame; reports may come from any thread.
class CFrameLog : public ICallback {
public:
    void OnCommData(CDataNode* record) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.push_back({Text(*record), record->m_direction, record->GetFlags(), Text(record->GetText()),
                             record->GetTime()});
    }
    void OnInfoChg(IDevice*, IInfo*, int32_t) override {}
    void OnEvent(const EventRecord*) override {}
    void OnConfigChg() override {}
    void OnOutput(const OutputRecord* record) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_outputs.push_back(Text(record->m_text));
    }

    std::vector<SReport> Reports() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports;
    }
    size_t Count() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports.size();
    }

    std::vector<std::string> Outputs() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_outputs;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<SReport> m_reports;
    std::vector<std::string> m_outputs;
};

inline std::string Bytes(std::initializer_list<int> octets)
{
    std::string bytes;
    for (int octet : octets)
        bytes.push_back(char(octet));
    return bytes;
}

inline std::string Hex(const std::string& bytes)
{
    std::string text;
    char part[4];
    for (unsigned char c : bytes) {
        std::snprintf(part, sizeof part, "%02X", c);
        text += part;
    }
    return text;
}

inline SCaptureParam SerialSettings(int32_t type, const std::string& first, const std::string& second = "")
{
    SCaptureParam settings;
    settings.m_type = type;
    settings.m_serial.m_port = first;
    settings.m_uplinkPort = second;
    return settings;
}

}  // namespace CaptureTest
