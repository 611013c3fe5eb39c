/*
 * Tests the protocol base class through a role that counts its start and stop hooks and can fail
 * or throw on start. It also tests the callback list the base uses to broadcast to host callbacks.
 * A table drives Start, Pause, Resume (Pause(false)) and Stop in sequence and checks each step's
 * result, the status words the host heard and the run state. Other tests cover the last-error
 * text, the fields of status events, the base's neutral defaults, what Release announces, the
 * list's registration rules and order, callbacks changing the list mid-broadcast, and the byte
 * layout of the records handed to the host.
 */
#include "framework/protocol.h"
#include "tests/common/barerole.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/texts.h"
#include "tests/framework/recording_callback.h"

namespace {

// A role whose start can be made to fail; it counts its hooks.
class CFakeRole : public CBareRole {
public:
    // The optional log lets tests see the order of the host's stop word, OnStop and destruction.
    explicit CFakeRole(std::vector<std::string>* log = nullptr) : m_log(log) {}
    ~CFakeRole() override
    {
        if (m_log != nullptr)
            m_log->push_back("destroyed");
    }


    bool m_startSucceeds = true;
    bool m_startThrows = false;
    int m_starts = 0;
    int m_stops = 0;

protected:
    // Counts each attempt before failing, so a throwing or failing start still counts as one
    // start. A failing start leaves its reason as the last error.
    bool OnStart() override
    {
        ++m_starts;
        if (m_startThrows)
            throw std::runtime_error("端口打开异常");
        if (!m_startSucceeds)
            SetLastError("打开串口失败");
        return m_startSucceeds;
    }
    void OnStop() override
    {
        // Counted so tests can check OnStop runs once per real stop and not after a failed start.
        ++m_stops;
        if (m_log != nullptr)
            m_log->push_back("OnStop");
    }

private:
    std::vector<std::string>* m_log;
};

class CProtocolTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_role->AddCallback(&m_callback)); }
    void TearDown() override
    {
        m_role->RemoveCallback(&m_callback);
        m_role->Release();
    }

    // Created with new and given back with Release in TearDown.
    CFakeRole* m_role = new CFakeRole;
    CRecordingCallback m_callback;
};

enum class Call { Start, Pause, Resume, Stop };

// One call on the role: its expected result, the status words that call alone raises, and the
// state after it.
struct Step {
    Call call;
    bool result; // not checked for Stop, which gives none
    std::vector<std::string> words;
    RunState state;
};

// starts and stops are the totals of OnStart and OnStop calls over all steps.
struct StateCase {
    const char* name;
    bool startSucceeds;
    std::vector<Step> steps;
    int starts;
    int stops;
};

void PrintTo(const StateCase& c, std::ostream* os)
{
    *os << c.name;
}

class RunStateTable : public testing::TestWithParam<StateCase> {};

// std::string copies of the status words so rows and recorded texts compare as strings.
const std::string kStart = FwText::kStart;
const std::string kStop = FwText::kStop;
const std::string kPause = FwText::kPause;
const std::string kResume = FwText::kResume;

} // namespace

TEST_P(RunStateTable, WordsResultsAndHooksFollowTheTable)
{
    const StateCase& c = GetParam();
    CFakeRole* role = new CFakeRole;
    role->m_startSucceeds = c.startSucceeds;
    CRecordingCallback callback;
    role->AddCallback(&callback);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        // Counts events before the step so only the words this step raised are compared.
        const size_t before = callback.m_events.size();
        bool result = true;
        switch (step.call) {
        case Call::Start:
            result = role->Start();
            break;
        case Call::Pause:
            result = role->Pause(true);
            break;
        case Call::Resume:
            // Resume is Pause(false).
            result = role->Pause(false);
            break;
        case Call::Stop:
            role->Stop();
            break;
        }
        if (step.call != Call::Stop) {
            EXPECT_EQ(result, step.result) << "step " << i;
        }
        const std::vector<std::string> all = callback.EventTexts();
        EXPECT_EQ(std::vector<std::string>(all.begin() + long(before), all.end()), step.words) << "step " << i;
        EXPECT_EQ(role->GetState(), step.state) << "step " << i;
    }
    // A failed start raises start then stop yet never calls OnStop. Start while paused only
    // resumes, with no second OnStart. Stop when stopped, Pause when stopped or paused, and Resume
    // when running or stopped all do nothing, and the pause calls return false. Two Stops call
    // OnStop once.
    EXPECT_EQ(role->m_starts, c.starts);
    EXPECT_EQ(role->m_stops, c.stops);
    role->RemoveCallback(&callback);
    role->Release();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(CProtocol, RunStateTable, testing::Values(
    StateCase{"StartRuns", true, {{Call::Start, true, {kStart}, kStateRunning}}, 1, 0},
    StateCase{"StartWhileRunningDoesNothing", true,
              {{Call::Start, true, {kStart}, kStateRunning}, {Call::Start, true, {}, kStateRunning}}, 1, 0},
    StateCase{"FailedStartGoesBackToStopped", false, {{Call::Start, false, {kStart, kStop}, kStateStopped}}, 1, 0},
    StateCase{"PauseThenResume", true,
              {{Call::Start, true, {kStart}, kStateRunning}, {Call::Pause, true, {kPause}, kStatePaused},
               {Call::Resume, true, {kResume}, kStateRunning}}, 1, 0},
    StateCase{"PauseTwice", true,
              {{Call::Start, true, {kStart}, kStateRunning}, {Call::Pause, true, {kPause}, kStatePaused},
               {Call::Pause, false, {}, kStatePaused}}, 1, 0},
    StateCase{"ResumeWhileRunning", true,
              {{Call::Start, true, {kStart}, kStateRunning}, {Call::Resume, false, {}, kStateRunning}}, 1, 0},
    StateCase{"StopTwiceStopsTheRoleOnce", true,
              {{Call::Start, true, {kStart}, kStateRunning}, {Call::Stop, true, {kStop}, kStateStopped},
               {Call::Stop, true, {}, kStateStopped}}, 1, 1},
    StateCase{"StopWhilePaused", true,
              {{Call::Start, true, {kStart}, kStateRunning}, {Call::Pause, true, {kPause}, kStatePaused},
               {Call::Stop, true, {kStop}, kStateStopped}}, 1, 1},
    StateCase{"StopWhenStoppedDoesNothing", true, {{Call::Stop, true, {}, kStateStopped}}, 0, 0},
    StateCase{"PauseOrResumeWhenStoppedDoesNothing", true,
              {{Call::Pause, false, {}, kStateStopped}, {Call::Resume, false, {}, kStateStopped},
               {Call::Start, true, {kStart}, kStateRunning}}, 1, 0},
    StateCase{"StartWhilePausedResumesWithoutOpeningAgain", true,
              {{Call::Start, true, {kStart}, kStateRunning}, {Call::Pause, true, {kPause}, kStatePaused},
               {Call::Start, true, {kResume}, kStateRunning}}, 1, 0}));
// clang-format on

TEST_F(CProtocolTest, NewObjectIsStoppedWithoutError)
{
    EXPECT_EQ(m_role->GetState(), kStateStopped);
    EXPECT_STREQ(m_role->GetLastError(), "");
}

TEST_F(CProtocolTest, FailedStartLeavesTheRoleReasonAndItIsNeverCleared)
{
    // The reason from the failed start stays even after a later start succeeds.
    m_role->m_startSucceeds = false;
    EXPECT_FALSE(m_role->Start());
    EXPECT_STREQ(m_role->GetLastError(), "打开串口失败");
    m_role->m_startSucceeds = true;
    EXPECT_TRUE(m_role->Start());
    EXPECT_STREQ(m_role->GetLastError(), "打开串口失败");
}

TEST_F(CProtocolTest, StartWhoseRoleThrowsFailsWithTheReason)
{
    // The exception does not escape Start: the start fails, the role goes back to stopped, takes
    // the exception message as its last error, and raises start then stop.
    m_role->m_startThrows = true;
    EXPECT_FALSE(m_role->Start());
    EXPECT_EQ(m_role->GetState(), kStateStopped);
    EXPECT_STREQ(m_role->GetLastError(), "端口打开异常");
    EXPECT_EQ(m_callback.EventTexts(), (std::vector<std::string>{kStart, kStop}));
}

TEST_F(CProtocolTest, StatusEventsCarryNoPointNoSourceAndCategoryOne)
{
    // Taken before Start so the event time can be checked not to be earlier.
    CTimeVal before;
    m_role->Start();
    ASSERT_EQ(m_callback.m_events.size(), 1u);
    const RecordedEvent& e = m_callback.m_events[0];
    // Status events have number -1 and an empty source, as they belong to no point.
    EXPECT_EQ(e.number, -1);
    EXPECT_EQ(e.source, "");
    EXPECT_EQ(e.category, kEventStatus);
    EXPECT_GE(e.time.m_seconds, before.m_seconds);
}

TEST_F(CProtocolTest, BaseGivesNeutralAnswersForWhatRolesLeaveOut)
{
    // Whatever a role does not override answers with zero, null or false, except SendYkCmd, which
    // reports success. The YC and YX reports accept a null device and raise nothing.
    CDataNode frame;
    ShardBufNode out;
    EXPECT_EQ(m_role->SendFrame(&frame, 100), 0);
    EXPECT_EQ(m_role->ReadFrame(&out, 100), 0);
    EXPECT_EQ(m_role->CreateCmd(0, true), nullptr);
    EXPECT_EQ(m_role->CreateFilter(0), nullptr);
    // A sentinel pointer, never dereferenced, shows GetCmdName leaves its out-argument untouched.
    IParam* untouched = reinterpret_cast<IParam*>(0x1);
    EXPECT_EQ(m_role->GetCmdName(0, &untouched), nullptr);
    EXPECT_EQ(untouched, reinterpret_cast<IParam*>(0x1));
    EXPECT_FALSE(m_role->ExecCmd(0, nullptr, nullptr));
    EXPECT_TRUE(m_role->SendYkCmd(nullptr, 1, 5, true));
    m_role->ReportYcChange(nullptr, 1, 2.0);
    m_role->ReportYxChange(nullptr, 1, true, nullptr);
    EXPECT_TRUE(m_callback.m_events.empty());
}

TEST(CProtocol, ReleaseOfARunningObjectAnnouncesTheStopBeforeDestroying)
{
    // One log records the host's words, OnStop and destruction, so their order is checked
    // together.
    std::vector<std::string> log;
    CFakeRole* role = new CFakeRole(&log);
    CRecordingCallback callback("host", &log);
    role->AddCallback(&callback);
    role->Start();
    log.clear();
    // Releasing a running role announces stop to the host before OnStop runs and before the object
    // is destroyed.
    role->Release();
    EXPECT_EQ(log, (std::vector<std::string>{"host:" + kStop, "OnStop", "destroyed"}));
}

TEST(CProtocol, ReleaseOfAStoppedObjectOnlyDestroysIt)
{
    std::vector<std::string> log;
    CFakeRole* role = new CFakeRole(&log);
    CRecordingCallback callback("host", &log);
    role->AddCallback(&callback);
    // A stopped role raises no stop word and calls no OnStop on release.
    role->Release();
    EXPECT_EQ(log, (std::vector<std::string>{"destroyed"}));
}

TEST(CCallbackList, RegistrationIsOncePerCallback)
{
    CCallbackList list;
    CRecordingCallback a;
    EXPECT_TRUE(list.Add(&a));
    // A callback is added only once: a second add of it fails, as does an add of null. A second
    // removal fails too, and broadcasts no longer reach a removed callback.
    EXPECT_FALSE(list.Add(&a));
    EXPECT_FALSE(list.Add(nullptr));
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_TRUE(list.Remove(&a));
    EXPECT_FALSE(list.Remove(&a));
    list.FireConfigChg();
    EXPECT_EQ(a.m_configChanges, 0);
}

TEST(CCallbackList, BroadcastsReachEveryCallbackInRegistrationOrder)
{
    std::vector<std::string> log;
    CRecordingCallback first("1", &log), second("2", &log), third("3", &log);
    CCallbackList list;
    // Removing first and adding it again moves it to the end, so every broadcast goes to second,
    // third, then first.
    list.Add(&second);
    list.Add(&first);
    list.Add(&third);
    list.Remove(&first);
    list.Add(&first);

    CDataNode record;
    record.Append("\x10\x5B", 2);
    // Each broadcast reaches all three callbacks before the next one starts; bytes, device, info,
    // kind, text and level arrive unchanged.
    list.FireCommData(&record);
    IDevice* device = reinterpret_cast<IDevice*>(0x10);
    IInfo* info = reinterpret_cast<IInfo*>(0x20);
    list.FireInfoChg(device, info, kInfoYx);
    list.FireConfigChg();
    list.FireOutput("链路正常", 0);

    EXPECT_EQ(log, (std::vector<std::string>{"2:frame", "3:frame", "1:frame", "2:info", "3:info", "1:info",
                                             "2:config", "3:config", "1:config", "2:output", "3:output",
                                             "1:output"}));
    EXPECT_EQ(first.m_frames, (std::vector<std::string>{"\x10\x5B"}));
    EXPECT_EQ(first.m_lastDevice, device);
    EXPECT_EQ(first.m_lastInfo, info);
    EXPECT_EQ(first.m_infoKinds, (std::vector<int32_t>{kInfoYx}));
    EXPECT_EQ(first.m_outputs, (std::vector<std::string>{"链路正常"}));
    EXPECT_EQ(first.m_outputLevels, (std::vector<int32_t>{0}));
}

TEST(CCallbackList, EmptyStatusTextRaisesNothing)
{
    CCallbackList list;
    CRecordingCallback a;
    list.Add(&a);
    // An empty status text raises no event; a nonempty one becomes the event text.
    list.FireStatusText("");
    EXPECT_TRUE(a.m_events.empty());
    list.FireStatusText("连接成功");
    EXPECT_EQ(a.EventTexts(), (std::vector<std::string>{"连接成功"}));
}

TEST(CCallbackList, SoeEventTextNamesTheEventTimeAndTheState)
{
    CCallbackList list;
    CRecordingCallback a;
    list.Add(&a);
    // tm_mon counts from 0, so 2 is March and shows as 03. FromLocalTime sets the seconds while
    // the 125000 microseconds stay and show as 125 milliseconds.
    tm local{};
    local.tm_year = 2012 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 4;
    local.tm_hour = 8;
    local.tm_min = 30;
    CTimeVal eventTime(0, 125000);
    eventTime.FromLocalTime(local);
    const CTimeVal when(1000, 0);

    // The first argument becomes the event's own time (1000 s), while the eventTime only appears
    // in the text; true ends the text in 合 and false in 分.
    list.FireSoeEvent(&when, 17, "Dev0/开关", &eventTime, true);
    list.FireSoeEvent(&when, 18, "Dev0/刀闸", &eventTime, false);

    ASSERT_EQ(a.m_events.size(), 2u);
    EXPECT_EQ(a.m_events[0].text, "SOE[2012-03-04 08:30:00:125]合");
    EXPECT_EQ(a.m_events[0].number, 17);
    EXPECT_EQ(a.m_events[0].source, "Dev0/开关");
    EXPECT_EQ(a.m_events[0].category, kEventSoe);
    EXPECT_EQ(a.m_events[0].time.m_seconds, 1000);
    EXPECT_EQ(a.m_events[1].text, "SOE[2012-03-04 08:30:00:125]分");
    // SoeText builds the same text the list produces.
    EXPECT_EQ(SoeText(eventTime, false), a.m_events[1].text);
}

namespace {

// Runs an action inside its next call, then forgets it.
class CActingCallback : public CRecordingCallback {
public:
    using CRecordingCallback::CRecordingCallback;
    // Records first, then runs the pending action once. The action is moved out and cleared before
    // it runs, so a broadcast started inside it does not run it again.
    void OnConfigChg() override
    {
        CRecordingCallback::OnConfigChg();
        if (m_action) {
            auto action = std::move(m_action);
            m_action = nullptr;
            action();
        }
    }
    std::function<void()> m_action;
};

} // namespace

TEST(CCallbackList, CallbackRemovingItselfDuringABroadcastBreaksNothing)
{
    std::vector<std::string> log;
    CCallbackList list;
    CRecordingCallback a("a", &log), c("c", &log);
    CActingCallback b("b", &log);
    list.Add(&a);
    list.Add(&b);
    list.Add(&c);
    // b removes itself while the first broadcast is reaching it.
    b.m_action = [&] { EXPECT_TRUE(list.Remove(&b)); };

    list.FireConfigChg();
    list.FireConfigChg();
    // c still hears the first broadcast after b left, and the second broadcast skips b. b can be
    // added again afterwards.
    EXPECT_EQ(log, (std::vector<std::string>{"a:config", "b:config", "c:config", "a:config", "c:config"}));
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_TRUE(list.Add(&b));
    EXPECT_EQ(list.GetCount(), 3);
}

TEST(CCallbackList, CallbackRemovingALaterOneOrAddingOneDuringABroadcast)
{
    std::vector<std::string> log;
    CCallbackList list;
    CActingCallback a("a", &log);
    CRecordingCallback b("b", &log), c("c", &log);
    list.Add(&a);
    list.Add(&b);
    // a removes b, which has not been called yet, and adds c during the same broadcast. b is never
    // called, and c is reached in this broadcast.
    a.m_action = [&] {
        list.Remove(&b);
        list.Add(&c);
    };
    list.FireConfigChg();
    EXPECT_EQ(log, (std::vector<std::string>{"a:config", "c:config"}));
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_FALSE(list.Remove(&b));
}

TEST(Records, FieldsSitWhereTheHostReadsThem)
{
    EventRecord event;
    // Byte offset of a field from the start of the event record.
    const auto at = [&event](const void* field) {
        return static_cast<const char*>(field) - reinterpret_cast<const char*>(&event);
    };
    // The host reads the record at these fixed offsets, so moving or resizing a field breaks these
    // checks.
    EXPECT_EQ(at(&event.m_time), 0);
    EXPECT_EQ(at(&event.m_number), 8);
    EXPECT_EQ(at(&event.m_source), 16);
    EXPECT_EQ(at(&event.m_text), 32);
    EXPECT_EQ(at(&event.m_category), 48);
    EXPECT_EQ(at(&event.m_reserved), 52);
    // A new record has number -1, an empty source, and a text that already has storage.
    EXPECT_EQ(event.m_number, -1);
    EXPECT_EQ(event.m_source.GetLength(), 0u);
    EXPECT_NE(event.m_text.c_str(), nullptr) << "texts have storage from the start";

    // In the output record the text sits at offset 8 and the level at offset 24.
    OutputRecord output;
    const char* base = reinterpret_cast<const char*>(&output);
    EXPECT_EQ(reinterpret_cast<const char*>(&output.m_text) - base, 8);
    EXPECT_EQ(reinterpret_cast<const char*>(&output.m_level) - base, 24);

    // A copy owns its own text, so changing it leaves the original empty.
    EventRecord copy = event;
    copy.m_text.Assign("x", 1);
    EXPECT_EQ(event.m_text.GetLength(), 0u) << "a copy owns its own text";
}
