// A 104 slave for tests: made and set up as the host does (settings tree, new stations),
// listening on an ephemeral loopback port, with a host callback that keeps its texts,
// events and frames from every thread.
#pragma once

#include "framework/interfaces.h"
#include "tests/thread/waituntil.h"
#include "zel104/slave/zel104slave.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zel104test {

// Records what the slave reports through the host callback: frames with their directions, event
// texts and output texts. The slave calls it from its own threads, so every write and every read
// goes through the one mutex. m_frames and m_directions are parallel lists that stay the same
// length because OnCommData appends to both under the same lock.
class CHostLog : public ICallback {
public:
    void OnCommData(CDataNode* record) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Builds a vector from the record's data range, so the frame can still be read after the
        // callback returns.
        m_frames.emplace_back(record->GetData(), record->GetData() + record->GetLength());
        m_directions.push_back(record->m_direction);
    }
    void OnInfoChg(IDevice*, IInfo*, int32_t) override {}
    void OnEvent(const EventRecord* record) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(Text(record->m_text));
    }
    void OnConfigChg() override {}
    void OnOutput(const OutputRecord* record) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_outputs.push_back(Text(record->m_text));
    }

    // Returns the list as it stands under the lock, so callers can walk it while slave threads
    // keep appending.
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
    // Compares whole texts exactly, so a longer output that merely contains the text does not
    // match.
    bool HasOutput(const std::string& text)
    {
        for (const std::string& o : Outputs())
            if (o == text)
                return true;
        return false;
    }
    size_t CountOutput(const std::string& text)
    {
        size_t n = 0;
        for (const std::string& o : Outputs())
            n += o == text ? 1 : 0;
        return n;
    }
    // Frames reported, with their directions.
    std::vector<std::pair<std::vector<uint8_t>, int32_t>> Frames()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::pair<std::vector<uint8_t>, int32_t>> frames;
        // Pairs entries by index; this relies on both lists having the same length, which
        // OnCommData guarantees.
        for (size_t i = 0; i < m_frames.size(); ++i)
            frames.emplace_back(m_frames[i], m_directions[i]);
        return frames;
    }

private:
    // Takes the node's stated length rather than looking for a terminator, so the text can hold
    // any octets.
    static std::string Text(const ShardBufNode& node)
    {
        return std::string(reinterpret_cast<const char*>(node.GetData()), node.GetLength());
    }

    std::mutex m_mutex;
    std::vector<std::string> m_outputs;
    std::vector<std::string> m_events;
    std::vector<std::vector<uint8_t>> m_frames;
    std::vector<int32_t> m_directions;
};

// A node of a settings tree by name.
inline IParam* Child(IParam* node, const std::string& name)
{
    // Leaves the loop at once when node is null, so a missing parent gives a second failure naming
    // this child. ADD_FAILURE does not stop the test; the null result only fails later, at Set.
    for (int32_t i = 0; node != nullptr && i < node->GetChildCount(); ++i) {
        if (name == node->GetChild(i)->GetName())
            return node->GetChild(i);
    }
    ADD_FAILURE() << "no node " << name;
    return nullptr;
}

// Writes a value through a node's binding, as the host's property grid does.
template <class T>
void Set(IParam* node, const T& value)
{
    // An ASSERT in a void function only returns from Set. The size check stops a value of the
    // wrong width being written through the raw target pointer; for example, Set<uint32_t> needs a
    // binding whose m_size is 4.
    ASSERT_NE(node, nullptr);
    ParamValue* binding = node->GetValueRef();
    ASSERT_EQ(binding->m_size, int32_t(sizeof(T))) << node->GetName();
    *static_cast<T*>(binding->m_target) = value;
}

// A port of 0 lets the system pick an ephemeral port, which Start reads back. causeLength 2 is the
// width that CScriptedMaster's ASDUs use.
struct SlaveSettings {
    std::string address = "127.0.0.1";
    int32_t port = 0;
    int32_t ycDataType = 0;
    int32_t causeLength = 2;
};

// The slave is released through Release rather than delete, and unique_ptr calls this deleter to
// do it.
struct SlaveDeleter {
    void operator()(Zel104::CZel104Slave* slave) const { slave->Release(); }
};

class CSlaveRig {
public:
    // The callback is added before anything else, so events raised during setup are logged. The
    // settings tree is written and released before the stations are made. Each station needs
    // NewDevice followed by CommitNewDevice.
    explicit CSlaveRig(int stations = 1, const SlaveSettings& settings = {})
    {
        m_slave->AddCallback(&m_log);
        IParam* tree = m_slave->CreateParam();
        IParam* port = Child(tree, "端口定义");
        Set<std::string>(Child(port, "本地IP地址"), settings.address);
        Set<int32_t>(Child(port, "端口号"), settings.port);
        IParam* protocol = Child(tree, "协议定义");
        Set<int32_t>(Child(protocol, "遥测数据类型"), settings.ycDataType);
        Set<int32_t>(Child(protocol, "传送原因长度"), settings.causeLength);
        tree->Release();
        for (int i = 0; i < stations; ++i) {
            m_slave->NewDevice();
            EXPECT_TRUE(m_slave->CommitNewDevice());
        }
    }
    // Members are destroyed in reverse order, so m_log goes before m_slave. Stopping the slave and
    // removing the callback here keeps the slave from calling into a log that has already been
    // destroyed.
    ~CSlaveRig()
    {
        m_slave->Stop();
        m_slave->RemoveCallback(&m_log);
    }

    bool Start()
    {
        if (!m_slave->Start())
            return false;
        // With port 0 in the settings, only the listening port says where masters must connect; a
        // result of 0 is treated as a failed start.
        m_port = m_slave->GetListeningPort();
        return m_port != 0;
    }

    IDevice* Station(int index) { return m_slave->GetDevice(index); }
    IInfo* Point(int index, int32_t kind, int32_t number)
    {
        IInfoMgr* manager = Station(index)->GetInfoMgr(kind);
        return manager != nullptr ? manager->GetInfo(number) : nullptr;
    }
    void Resize(int index, int32_t kind, int32_t count)
    {
        IParam* tree = Station(index)->CreateParam();
        // Any kind other than kInfoYc and kInfoYx selects the third group.
        const char* group = kind == kInfoYc ? "遥测定义" : kind == kInfoYx ? "遥信定义" : "遥控定义";
        Set<uint32_t>(Child(Child(tree, group), "数量"), uint32_t(count));
        tree->Release();
        // The new count is set in the tree and the tree is released before ApplyParam puts the
        // change into effect.
        Station(index)->ApplyParam();
    }

    std::unique_ptr<Zel104::CZel104Slave, SlaveDeleter> m_slave{new Zel104::CZel104Slave};
    CHostLog m_log;
    int m_port = 0;
};

}  // namespace zel104test
