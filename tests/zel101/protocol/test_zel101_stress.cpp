// A monitor fed frames on one thread while another writes point values and a third, the
// host's GUI, removes devices and shrinks point tables. Removed devices and points stay
// valid for the threads that still hold them, so neither AddressSanitizer nor
// ThreadSanitizer finds anything, and every object is freed at the release.

#include "tests/common/zel101roles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace zel101test;
namespace Cause = Zel101::Cause;
namespace TypeId = Zel101::TypeId;

namespace {

// Counts what the host is told; the callback list serialises the calls.
class CCountingCallback : public ICallback {
public:
    void OnCommData(CDataNode*) override {}
    // Texts are the GUI thread's to read; a report gets numbers from its point.
    void OnInfoChg(IDevice* device, IInfo* info, int32_t) override
    {
        m_devices += device->GetAddress() > 0 ? 1 : 0;
        m_values += info->GetValue().GetType() != VT_EMPTY ? 1 : 0;
    }
    void OnEvent(const EventRecord* record) override { m_events += record->m_text.GetLength() > 0 ? 1 : 0; }
    void OnConfigChg() override { ++m_configChanges; }
    void OnOutput(const OutputRecord*) override {}

    std::atomic<int> m_devices{0};
    std::atomic<int> m_values{0};
    std::atomic<int> m_events{0};
    std::atomic<int> m_configChanges{0};
};

// Frames of four stations, of every dispatched family, some of them at addresses beyond
// the default tables.
std::vector<CDataNode> Frames()
{
    std::vector<Bytes> frames;
    for (uint16_t station = 1; station <= 4; ++station) {
        float value = 1.5f * station;
        Bytes floatBytes(4);
        std::memcpy(floatBytes.data(), &value, 4);
        frames.push_back(Ft12(station, Asdu(TypeId::kSinglePoint, 0x02, Cause::kSpontaneous, station,
                                            Cat({Word(3), {0x01}, Word(700), {0x00}}))));
        frames.push_back(Ft12(station, Asdu(TypeId::kSinglePoint, 0x02, Cause::kSpontaneous, station,
                                            Cat({Word(3), {0x00}, Word(700), {0x01}}))));
        frames.push_back(Ft12(station, Asdu(TypeId::kNormalised, 0x83, Cause::kSpontaneous, station,
                                            Cat({Word(0x40FE), Word(station), {0}, Word(5), {0}, Word(6), {0}}))));
        frames.push_back(Ft12(station, Asdu(TypeId::kShortFloat, 0x01, Cause::kInterrogated, station,
                                            Cat({Word(0x4003), floatBytes, {0}}))));
        frames.push_back(Ft12(station, Asdu(TypeId::kPackedSinglePoints, 0x01, Cause::kSpontaneous, station,
                                            Cat({Word(500), Word(0xA5A5), Word(0xFFFF), {0}}))));
        frames.push_back(Ft12(station, Asdu(TypeId::kSinglePointCp56, 0x01, Cause::kSpontaneous, station,
                                            Cat({Word(4), {0x01}, {0, 0, 0, 8, 1, 1, 24}}))));
    }
    std::vector<CDataNode> records;
    for (const Bytes& frame : frames)
        records.emplace_back(CTimeVal(), frame.data(), uint32_t(frame.size()), kUplink);
    return records;
}

// Writes a settings value through the device tree, as the host's property grid does.
void WriteCount(IDevice* device, int group, uint32_t count)
{
    IParam* tree = device->CreateParam();
    IParam* node = tree->GetChild(4 + group)->GetChild(1);
    *static_cast<uint32_t*>(node->GetValueRef()->m_target) = count;
    tree->Release();
}

} // namespace

TEST(Zel101Stress, FramesValuesAndRemovalsAtOnce)
{
    constexpr int kFeeds = 300;     // rounds over all frames
    constexpr int kEdits = 600;     // spread over the feeding
    constexpr int kMaxWrites = 1000000;
    RolePtr<> monitor = MakeRole(kProtocolMonitor);
    CCountingCallback callback;
    monitor->AddCallback(&callback);
    const std::vector<CDataNode> frames = Frames();
    const int total = kFeeds * int(frames.size());
    std::atomic<int> fed{0};

    std::thread feeder([&] {
        for (int round = 0; round < kFeeds; ++round) {
            for (const CDataNode& frame : frames) {
                CDataNode record(frame);
                IParam* tree = monitor->AnalyseFrame(round % 16 == 0 ? 0x81 : 0x80, &record);
                if (tree != nullptr)
                    tree->Release();
                ++fed;
            }
        }
    });
    // Writes values as long as frames arrive.
    std::thread writer([&] {
        for (int i = 0; fed.load() < total && i < kMaxWrites; ++i) {
            IDevice* device = monitor->GetDevice(i % 3);
            if (device == nullptr)
                continue;
            IInfoMgr* mgr = device->GetInfoMgr(1 + i % 3);
            const int32_t count = mgr->GetCount();
            IInfo* point = mgr->GetInfo(count > 0 ? i % count : 0);
            if (point == nullptr)
                continue;
            const Variant value = Variant::FromInt(i % 3 == 2 ? 5 + 512 * (i & 1) : i);
            point->SetValue(&value);
            point->GetValue();
            const Variant band = Variant::FromR8(0.5);
            point->SetProperty(kPropDeadband, &band);
            point->SetName(("点" + std::to_string(i)).c_str());
        }
    });
    // The host's GUI, its edits spread over the feeding.
    std::thread gui([&] {
        for (int i = 0; i < kEdits; ++i) {
            while (fed.load() < total * i / kEdits)
                std::this_thread::yield();
            IDevice* device = monitor->GetDevice(i % 2);
            if (device == nullptr)
                continue;
            switch (i % 5) {
            case 0:
                monitor->RemoveDevice(device);
                break;
            case 1:
                WriteCount(device, i % 3, uint32_t(i % 7));
                device->ApplyParam();
                break;
            case 2:
                device->GetInfoMgr(kInfoYx)->Clear();
                break;
            case 3:
                device->GetInfoMgr(kInfoYc)->RemoveInfo(0);
                device->GetInfoMgr(kInfoYk)->SetStartAddress(i);
                break;
            default:
                device->SetName(("站" + std::to_string(i)).c_str());
                WriteCount(device, i % 3, 300);
                device->ApplyParam();
                break;
            }
        }
    });
    feeder.join();
    writer.join();
    gui.join();
    EXPECT_GT(callback.m_values.load(), 0);
    EXPECT_GT(callback.m_events.load(), 0);
    EXPECT_GT(callback.m_configChanges.load(), 0);
    // The last removals may come after the last frame: a frame fed now still finds or
    // creates its device.
    CDataNode again(frames.front());
    monitor->AnalyseFrame(0x80, &again);
    EXPECT_GT(monitor->GetDeviceCount(), 0);
    monitor->RemoveCallback(&callback);
}
