// A protocol object whose filters decode a made-up frame: byte 0 is the type, every
// further byte an address, each address's value its half. "fake" accepts any frame with
// bytes; "other" accepts frames whose type is not 0. The protocol counts the frames it is
// asked to apply and the filters it made that are still alive.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "framework/param.h"
#include "tests/common/fakeprotocol.h"

namespace filtertest {

inline const NameEntry kTypeNames[] = {{1, "单点"}, {3, "双点"}, {100, "总召唤"}, {0, nullptr}};

class CFakeFilter : public IFilter {
public:
    CFakeFilter(bool other, std::atomic<int>* alive) : m_other(other), m_alive(alive) { ++*m_alive; }
    void Release() override
    {
        --*m_alive;
        delete this;
    }
    IParam* CreateParam() override
    {
        if (m_other) {
            CParam* root = new CParam("other");
            root->SetText("%s", "另一个");
            root->AddChild("flag", ParamValue::FromDword(m_type))->SetText("%s", "标志");
            return root;
        }
        CParam* root = new CParam("fake", ParamValue::FromDword(m_type));
        root->SetText("%s", "测试");
        root->AddChild("type", ParamValue::FromDword(m_type), kTypeNames)->SetText("%s", "类型");
        root->AddChild("addr", ParamValue::FromDwordList(m_addresses))->SetText("%s", "地址");
        root->AddChild("value", ParamValue::FromDoubleList(m_values))->SetText("%s", "值");
        root->AddChild("name", ParamValue::FromString(m_name))->SetText("%s", "名称");
        root->AddChild("level", ParamValue::FromFloat(m_level))->SetText("%s", "电平");
        return root;
    }
    int32_t Extract(ShardBufNode* frame) override
    {
        ++m_extracts;
        m_addresses.clear();
        m_values.clear();
        if (frame == nullptr || frame->GetLength() == 0)
            return 0;
        m_type = frame->GetData()[0];
        if (m_other && m_type == 0)
            return 0;
        for (uint32_t i = 1; i < frame->GetLength(); ++i) {
            m_addresses.push_back(frame->GetData()[i]);
            m_values.push_back(frame->GetData()[i] / 2.0);
        }
        m_name = "n" + std::to_string(m_type);
        m_level = float(m_type) + 0.5f;
        return 1;
    }

    int m_extracts = 0;

private:
    bool m_other;
    std::atomic<int>* m_alive;
    uint32_t m_type = 0;
    std::vector<uint32_t> m_addresses;
    std::vector<double> m_values;
    std::string m_name;
    float m_level = 0;

protected:
    virtual ~CFakeFilter() = default;
};

class CFilterProtocol : public fakeproto::CFakeProtocol {
public:
    IFilter* CreateFilter(int32_t kind) override
    {
        if (kind > 1)
            return nullptr;
        return new CFakeFilter(kind == 1, &m_aliveFilters);
    }
    IParam* AnalyseFrame(uint32_t flags, CDataNode* record) override
    {
        if ((flags & kAnalyseApply) != 0 && record != nullptr)
            m_applied.push_back(*record);
        return nullptr;
    }

    RunState GetState() override { return m_state; }

    RunState m_state = kStateStopped;
    std::atomic<int> m_aliveFilters{0};
    std::vector<CDataNode> m_applied;
};

// A frame record of the given bytes.
inline CDataNode Frame(std::vector<uint8_t> bytes, int32_t direction = kDownlink, const char* summary = "")
{
    CDataNode record(CTimeVal(), bytes.data(), uint32_t(bytes.size()), direction);
    record.SetText(ShardBufNode(summary));
    return record;
}

// An FT1.2 frame of variable length as IEC 60870-5-101 writes it with link, common and
// object addresses of two octets and a one-octet cause: one information object.
inline std::vector<uint8_t> Ft12(uint8_t type, uint8_t cause, uint16_t object, const std::vector<uint8_t>& element)
{
    std::vector<uint8_t> user = {0x08, 0x01, 0x00, type, 0x01, cause, 0x01, 0x00, uint8_t(object), uint8_t(object >> 8)};
    for (uint8_t b : element)
        user.push_back(b);
    std::vector<uint8_t> frame;
    frame.reserve(user.size() + 6);
    for (uint8_t b : {uint8_t(0x68), uint8_t(user.size()), uint8_t(user.size()), uint8_t(0x68)})
        frame.push_back(b);
    uint8_t sum = 0;
    for (uint8_t b : user) {
        sum = uint8_t(sum + b);
        frame.push_back(b);
    }
    frame.push_back(sum);
    frame.push_back(0x16);
    return frame;
}

} // namespace filtertest
