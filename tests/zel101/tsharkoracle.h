// tshark as an independent decoder of the frames our stations write. A test program
// collects every frame it meant to send (with the field lengths it was sent with); at
// the end of the program one tshark run per field-length configuration decodes them all,
// and every link and ASDU field tshark reports must equal what our own decoder reads
// from the same octets (tshark does not check the FT1.2 checksum: our own sum does).
#pragma once

#include "tests/common/tshark.h"
#include "tests/common/treedump.h"
#include "zel101/asdu/asduholder.h"
#include "zel101/asdu/controlasdu.h"
#include "zel101/frame/zel101frame.h"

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

using TsharkTest::HaveTshark;

// The dissector and field lengths with which tshark reads FT1.2 frames carried on port 2404.
inline std::string Iec101Options(const Zel101::ProtocolConfig& c)
{
    return "-d tcp.port==2404,iec60870_101 -o iec60870_101.linkaddr_len:" + std::to_string(c.m_linkAddressLength) +
           " -o iec60870_101.cot_len:" + std::to_string(c.m_causeLength) +
           " -o iec60870_101.asdu_addr_len:" + std::to_string(c.m_commonAddressLength) +
           " -o iec60870_101.asdu_ioa_len:" + std::to_string(c.m_infoAddressLength);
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
        std::vector<std::string> hexes;
        for (const Sent& s : batch.frames)
            hexes.push_back(ToHex(s.bytes.data(), s.bytes.size()));
        const TsharkTest::FieldRows rows = TsharkTest::ReadTcpPayloadFields(
            hexes, Iec101Options(batch.config), std::vector<std::string>(std::begin(kNames), std::end(kNames)));
        const Zel101::ProtocolConfig& c = batch.config;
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
