// Points written by the host's generator threads, the GUI and the plug-in's tasks at once:
// numbers are atomic and texts locked, so ThreadSanitizer finds no race.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/framework/pointfakes.h"
#include "tests/framework/recording_callback.h"

using namespace pointtest;

// Three threads write and read the same three points and the device at once, for 2000 rounds each.
// One thread sets values, one changes properties, names and the selection, and one applies
// updates, reads back and executes. All three are joined before the device leaves its scope, so
// the points stay alive while the threads use them. The role is released only after the callback
// is removed.
TEST(PointThreads, ValuesPropertiesNamesAndEventsFromSeveralThreads)
{
    constexpr int kRounds = 2000;
    CFakeRole* role = new CFakeRole(kProtocolSlave);
    CRecordingCallback callback;
    role->AddCallback(&callback);
    {
        CFakeDevice device(role);
        auto* yc = static_cast<YCInfo*>(device.m_yc.GetOrCreateInfo(0));
        auto* yx = static_cast<YXInfo*>(device.m_yx.GetOrCreateInfo(0));
        auto* yk = static_cast<YKInfo*>(device.m_yk.GetOrCreateInfo(0));
        const Variant on = Variant::FromInt(1);
        // The limit alarm is turned on before the threads start, so that value changes can produce
        // the reports the end of the test expects.
        yc->SetProperty(kPropLimitAlarm, &on);

        // A value generator.
        std::thread generator([&] {
            for (int i = 0; i < kRounds; ++i) {
                const Variant value = Variant::FromR8(i * 0.75);
                yc->SetValue(&value);
                const Variant state = Variant::FromInt(i & 1);
                yx->SetValue(&state);
            }
        });
        // The GUI editing settings and names.
        std::thread gui([&] {
            for (int i = 0; i < kRounds; ++i) {
                const Variant band = Variant::FromR8(i % 3);
                yc->SetProperty(kPropDeadband, &band);
                const Variant upper = Variant::FromR8(100.0 + i % 50);
                yc->SetProperty(kPropUpper, &upper);
                const Variant text = Variant::FromText("分到合" + std::to_string(i));
                yx->SetProperty(kPropRiseText, &text);
                yx->SetName(("遥信" + std::to_string(i)).c_str());
                device.SetName(("站" + std::to_string(i % 7)).c_str());
                const Variant select = Variant::FromInt(5 + 512 * (i & 1));
                yk->SetValue(&select);
            }
        });
        // A plug-in task applying received values and reading the point back.
        std::thread task([&] {
            for (int i = 0; i < kRounds; ++i) {
                yc->UpdateValue(200.0 - i, nullptr);
                yx->UpdateValue((i & 2) != 0, true, nullptr, false);
                Variant out;
                yx->GetProperty(kPropRiseText, &out);
                yc->GetValue();
                yk->GetValue();
                yk->Execute((i & 1) != 0, nullptr);
                EXPECT_FALSE(yx->GetFullName().empty());
            }
        });
        generator.join();
        gui.join();
        task.join();
    }
    // Both events and reports must have arrived, which shows the updates reached the role and not
    // only the points.
    EXPECT_FALSE(callback.m_events.empty());
    EXPECT_FALSE(role->m_ycReports.empty());
    role->RemoveCallback(&callback);
    role->Release();
}
