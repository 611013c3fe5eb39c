// tshark as an independent decoder of the frames our stations write. A test program
// collects every frame it meant to send (with the field lengths it was sent with); at
// the end of the program one tshark run per field-length configuration decodes them all,
// and every link and ASDU field tshark reports must equal what our own decoder reads
// from the same octets (tshark does not check the FT1.2 checksum: our own sum does).
#pragma once

#include "tests/zel101/treedump.h"
#include "zel101/asduholder.h"
#include "zel101/controlasdu.h"
#include "zel101/zel101frame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace zel101test {

inline bool HaveTshark()
{
    return std::system("command -v tshark >/dev/null 2>&1 && command -v text2pcap >/dev/null 2>&1") == 0;
}

inline std::string RunCommand(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    pclose(pipe);
    return output;
}

inline std::vector<std::string> SplitText(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    if (!text.empty() && text.back() == separator)
        parts.push_back("");
    return parts;
}

// The number tshark printed (decimal, hex, or a boolean as 0 or 1); -1 for an empty field.
inline long FieldNumber(const std::string& text)
{
    if (text.empty())
        return -1;
    if (text == "True")
        return 1;
    if (text == "False")
        return 0;
    return std::strtol(text.c_str(), nullptr, 0);
}

class CTsharkBatch {
public:
    // Keeps a frame for the check at the end of the program.
    void Add(const Zel101::ProtocolConfig& config, const std::vector<uint8_t>& frame, const std::string& label)
    {
        if (frame.empty() || frame[0] == Zel101::CZel101Frame::kSingleCharacter)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        Batch& batch = m_batches[Key(config)];
        batch.config = config;
        batch.frames.push_back({frame, label});
    }

    size_t GetCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t count = 0;
        for (const auto& [key, batch] : m_batches)
            count += batch.frames.size();
        return count;
    }

    // One tshark run per configuration; returns the number of fields compared.
    size_t Check()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t compared = 0;
        for (const auto& [key, batch] : m_batches)
            compared += CheckBatch(batch);
        return compared;
    }

private:
    struct Sent {
        std::vector<uint8_t> bytes;
        std::string label;
    };
    struct Batch {
        Zel101::ProtocolConfig config;
        std::vector<Sent> frames;
    };
    using ConfigKey = std::tuple<int, int, int, int, bool>;

    enum Field { kCtrl, kPrm, kFcb, kFcv, kDfc, kFuncPri, kFuncSec, kLinkAddr, kType, kCause, kNega, kAddr, kIoa, kQoi, kSco, kCount };

    static ConfigKey Key(const Zel101::ProtocolConfig& c)
    {
        return {c.m_linkAddressLength, c.m_commonAddressLength, c.m_infoAddressLength, c.m_causeLength, c.m_balanced};
    }

    static std::map<int, long> Expected(const Zel101::ProtocolConfig& config, const Sent& sent)
    {
        Zel101::CZel101Frame frame(&config);
        EXPECT_EQ(frame.Parse(sent.bytes.data(), uint32_t(sent.bytes.size())), kFrameComplete) << sent.label;
        const size_t header = sent.bytes[0] == Zel101::CZel101Frame::kStartVariable ? 4 : 1;
        uint8_t sum = 0;
        for (size_t i = header; i + 2 < sent.bytes.size(); ++i)
            sum = uint8_t(sum + sent.bytes[i]);
        EXPECT_EQ(sent.bytes[sent.bytes.size() - 2], sum) << sent.label << " checksum";
        const Zel101::LinkControl& c = frame.m_control;
        std::map<int, long> v;
        v[kCtrl] = sent.bytes[header];
        v[kPrm] = c.m_prm;
        v[kLinkAddr] = long(frame.m_address.m_value);
        if (c.m_prm != 0) {
            v[kFcb] = c.m_fcb;
            v[kFcv] = c.m_fcv;
            v[kFuncPri] = c.m_function;
        } else {
            v[kDfc] = c.m_dfc;
            v[kFuncSec] = c.m_function;
        }
        if (frame.m_asdu.GetLength() == 0)
            return v;
        Zel101::AsduHolder holder(&config, frame.m_asdu);
        holder.Decode();
        Zel101::Zel101Asdu* asdu = holder.GetAsdu();
        EXPECT_NE(asdu, nullptr) << sent.label;
        if (asdu == nullptr)
            return v;
        v[kType] = asdu->m_type;
        v[kCause] = asdu->m_cot.m_cause;
        v[kNega] = asdu->m_cot.m_negative;
        v[kAddr] = asdu->m_commonAddress.m_value;
        if (auto* gi = dynamic_cast<Zel101::GICallAsdu*>(asdu)) {
            v[kIoa] = long(gi->m_address);
            v[kQoi] = gi->m_qoi;
        } else if (auto* sco = dynamic_cast<Zel101::YKCSOAsdu*>(asdu)) {
            v[kIoa] = long(sco->m_address);
            v[kSco] = sco->GetOctet();
        } else if (auto* clock = dynamic_cast<Zel101::SynClockAsdu*>(asdu)) {
            v[kIoa] = long(clock->m_address);
        } else if (auto* reset = dynamic_cast<Zel101::ResetAsdu*>(asdu)) {
            v[kIoa] = long(reset->m_address);
        }
        return v;
    }

    static size_t CheckBatch(const Batch& batch)
    {
        static const char* const kNames[kCount] = {
            "iec60870_101.ctrlfield", "iec60870_101.ctrl_prm", "iec60870_101.ctrl_fcb", "iec60870_101.ctrl_fcv",
            "iec60870_101.ctrl_dfc", "iec60870_101.ctrl_func_pri_to_sec", "iec60870_101.ctrl_func_sec_to_pri",
            "iec60870_101.linkaddr", "iec60870_asdu.typeid", "iec60870_asdu.causetx", "iec60870_asdu.nega",
            "iec60870_asdu.addr", "iec60870_asdu.ioa", "iec60870_asdu.qoi", "iec60870_asdu.sco",
        };
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/zel101-oracle-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) == nullptr) {
            ADD_FAILURE() << "no temporary folder";
            return 0;
        }
        const std::string dir(buffer.data());
        {
            std::ofstream text(dir + "/frames.txt");
            for (const Sent& s : batch.frames)
                text << "0000 " << ToHex(s.bytes.data(), s.bytes.size()) << "\n\n";
        }
        const Zel101::ProtocolConfig& c = batch.config;
        std::string command = "text2pcap -q -T 2404,2404 " + dir + "/frames.txt " + dir +
                              "/frames.pcap >/dev/null 2>&1 && tshark -n -r " + dir +
                              "/frames.pcap -d tcp.port==2404,iec60870_101" +
                              " -o iec60870_101.linkaddr_len:" + std::to_string(c.m_linkAddressLength) +
                              " -o iec60870_101.cot_len:" + std::to_string(c.m_causeLength) +
                              " -o iec60870_101.asdu_addr_len:" + std::to_string(c.m_commonAddressLength) +
                              " -o iec60870_101.asdu_ioa_len:" + std::to_string(c.m_infoAddressLength) +
                              " -T fields -E separator=/t -E aggregator=, -e frame.number";
        for (const char* name : kNames)
            command += std::string(" -e ") + name;
        command += " 2>/dev/null";
        const std::string output = RunCommand(command);
        RunCommand("rm -rf '" + dir + "'");
        std::map<int, std::vector<std::string>> rows;
        for (const std::string& line : SplitText(output, '\n')) {
            std::vector<std::string> columns = SplitText(line, '\t');
            if (columns.size() != size_t(kCount) + 1 || columns[0].empty())
                continue;
            const int number = std::atoi(columns[0].c_str());
            columns.erase(columns.begin());
            rows[number] = columns;
        }
        EXPECT_EQ(rows.size(), batch.frames.size()) << "tshark decoded fewer frames";
        size_t compared = 0;
        for (size_t i = 0; i < batch.frames.size(); ++i) {
            const auto row = rows.find(int(i) + 1);
            if (row == rows.end())
                continue;
            const Sent& sent = batch.frames[i];
            for (const auto& [field, value] : Expected(c, sent)) {
                EXPECT_EQ(FieldNumber(row->second[size_t(field)]), value)
                    << sent.label << ": " << kNames[field] << " of " << ToHex(sent.bytes.data(), sent.bytes.size());
                ++compared;
            }
        }
        return compared;
    }

    std::mutex m_mutex;
    std::map<ConfigKey, Batch> m_batches;
};

// The batch of the test program.
inline CTsharkBatch& TsharkBatch()
{
    static CTsharkBatch batch;
    return batch;
}

// Checks the program's batch once every test has run. Register it in the program with
// testing::AddGlobalTestEnvironment(new CTsharkEnvironment).
class CTsharkEnvironment : public testing::Environment {
public:
    void TearDown() override
    {
        if (TsharkBatch().GetCount() == 0)
            return;
        if (!HaveTshark()) {
            std::printf("tshark and text2pcap are missing: %zu frames not checked\n", TsharkBatch().GetCount());
            return;
        }
        const size_t frames = TsharkBatch().GetCount();
        const size_t compared = TsharkBatch().Check();
        std::printf("%zu frames, %zu fields compared with tshark\n", frames, compared);
        EXPECT_GT(compared, frames);
    }
};

}  // namespace zel101test
