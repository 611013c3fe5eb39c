// The project document with real plug-ins from the test folder's tvxdll/: loading and
// its failures, the run commands and their enabling, the storage-folder questions, the
// generator registry, and frames travelling from the plug-in's thread through the sink's
// hub to listeners and the record file. Runs on a real X server (clipboard).
#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/app/dllcache.h"
#include "host/app/hostui.h"
#include "host/sim/threadregistry.h"
#include "host/app/vantreldoc.h"
#include "host/sink/callback.h"
#include "host/store/storetexts.h"
#include "tests/host/sinktest.h"
#include "tests/host/storetest.h"

namespace {

using storetest::CTempDir;

// Makes the one QGuiApplication on the first call and returns it afterwards. The clipboard and
// processEvents need it. argc and argv are static because Qt requires them to stay valid while the
// application object lives.
QGuiApplication& App()
{
    static int argc = 1;
    static char name[] = "test_document";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    return app;
}

// Polls the condition, processing Qt events for up to 5 ms and sleeping 1 ms between polls, so
// messages posted to the GUI thread are delivered while waiting. Returns false once the limit (20
// s by default) has passed with the condition still false.
template <class Condition>
bool WaitUntil(const Condition& condition, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Returns the first direct child with that name, or null when the node is null or no child
// matches.
IParam* Child(IParam* node, const std::string& name)
{
    for (int32_t i = 0; node != nullptr && i < node->GetChildCount(); ++i) {
        if (name == node->GetChild(i)->GetName())
            return node->GetChild(i);
    }
    return nullptr;
}

// Sets the scripted plug-in's script through its communication tree.
void Script(IProtocol* protocol, uint32_t frames, uint32_t intervalMs, bool refuse = false)
{
    // Writes go straight through each value's m_target, and no apply step is called. The three
    // names must be those of HostFake's communication tree, since Child's result is used
    // unchecked.
    IParam* tree = protocol->CreateParam();
    *static_cast<uint32_t*>(Child(tree, "报文数")->GetValueRef()->m_target) = frames;
    *static_cast<uint32_t*>(Child(tree, "间隔")->GetValueRef()->m_target) = intervalMs;
    *static_cast<bool*>(Child(tree, "拒绝启动")->GetValueRef()->m_target) = refuse;
    // Released at once. The values were already written into the fields their targets point at.
    tree->Release();
}

class DocumentTest : public testing::Test {
protected:
    // Replaces the host's UI seams. Prompts are recorded and answered from m_answers in order,
    // with Ok once none remain. Browsing returns m_browsed, and opened folders are recorded.
    void SetUp() override
    {
        App();
        m_answers.clear();
        m_prompts.clear();
        HostUi& ui = GetHostUi();
        ui.prompt = [this](const std::string& text, const std::string&, PromptButtons, PromptIcon) {
            m_prompts.push_back(text);
            if (m_answers.empty())
                return int(kAnswerOk);
            const int answer = m_answers.front();
            m_answers.erase(m_answers.begin());
            return answer;
        };
        ui.browseFolder = [this](const std::string&) { return m_browsed; };
        ui.openFolder = [this](const std::string& folder) {
            m_opened.push_back(folder);
            return true;
        };
        // The trailing slash is part of the form GetStorageFolder is expected to report.
        m_folder = m_dir.Path() + "/";
    }

    // Each document gets a project path inside the temporary folder, so the storage fallback
    // "project/" lands beside it.
    std::unique_ptr<CVantrelDoc> Load(const std::string& dll, int32_t kind = kProtocolMaster)
    {
        auto doc = std::make_unique<CVantrelDoc>();
        doc->SetPathName(m_dir.Path() + "/project.cxs");
        doc->LoadProtocol(m_folder, dll, kind, false);
        return doc;
    }

    CTempDir m_dir;
    std::string m_folder;
    std::vector<std::string> m_prompts;
    std::vector<int> m_answers;
    // When empty, the browser returns nothing. The storage-folder cases then expect the given
    // folder to be kept.
    std::optional<std::string> m_browsed;
    std::vector<std::string> m_opened;
};

// Each case expects exactly one prompt starting with the given text. A missing library's message
// names the ".so" file in the plug-in folder. Names with a path part are refused as invalid, and
// kind 7 is none of the three kinds HostFake accepts.
TEST_F(DocumentTest, LoadFailuresShowTheirMessageAndLeaveNoProtocolObject)
{
    const std::string plugins = GetPluginFolder();
    struct Case {
        std::string dll;
        int32_t kind;
        std::string message; // the start of the message
        bool cached;         // a library stays in the cache
    };
    const std::vector<Case> cases = {
        {"Missing.dll", kProtocolMaster, "2 无法加载动态库" + plugins + "Missing.so\n", false},
        {"NoExport.dll", kProtocolMaster, "无效的动态库" + plugins + "NoExport.so", true},
        {"RefuseAll.dll", kProtocolSlave, "不支持的协议", true},
        {"HostFake.dll", 7, "不支持的协议", true},
        {"../HostFake.dll", kProtocolMaster, "无效的动态库", false},
        {"sub/HostFake.dll", kProtocolMaster, "无效的动态库", false},
        {"sub\\HostFake.dll", kProtocolMaster, "无效的动态库", false},
    };
    for (const Case& c : cases) {
        m_prompts.clear();
        // Only checked for cases marked not cached; a library that did load stays in the cache.
        const size_t cachedBefore = CDllCache::Instance().GetCount();
        const auto doc = Load(c.dll, c.kind);
        EXPECT_EQ(doc->GetProtocol(), nullptr) << c.dll;
        ASSERT_EQ(m_prompts.size(), 1u) << c.dll;
        EXPECT_EQ(m_prompts[0].substr(0, c.message.size()), c.message) << c.dll;
        if (!c.cached) {
            EXPECT_EQ(CDllCache::Instance().GetCount(), cachedBefore) << c.dll;
        }
    }
}

// The second load uses the ".so" name, yet the cache count stays the same and the document reports
// "HostFake.dll". A document never loaded has kind 0.
TEST_F(DocumentTest, TwoDocumentsLoadTheLibraryOnceAndGetObjectsOfTheirOwn)
{
    const auto first = Load("HostFake.dll", kProtocolMaster);
    const size_t cached = CDllCache::Instance().GetCount();
    const auto second = Load("HostFake.so", kProtocolSlave);
    ASSERT_NE(first->GetProtocol(), nullptr);
    ASSERT_NE(second->GetProtocol(), nullptr);
    EXPECT_NE(first->GetProtocol(), second->GetProtocol());
    EXPECT_EQ(CDllCache::Instance().GetCount(), cached);
    EXPECT_EQ(second->GetDllName(), "HostFake.dll");
    EXPECT_EQ(second->GetProtocolKind(), kProtocolSlave);
    EXPECT_EQ(first->GetStorageFolder(), m_folder);
    EXPECT_TRUE(m_prompts.empty());
    EXPECT_EQ(CVantrelDoc().GetProtocolKind(), 0);
}

// Without a protocol, start and clear names are disabled, while copy path and import points stay
// enabled.
TEST_F(DocumentTest, CommandsAreEnabledByTheRunState)
{
    CVantrelDoc unloaded;
    EXPECT_FALSE(unloaded.IsCommandEnabled(kCmdStart));
    EXPECT_FALSE(unloaded.IsCommandEnabled(kCmdClearNames));
    EXPECT_TRUE(unloaded.IsCommandEnabled(kCmdCopyPath));
    EXPECT_TRUE(unloaded.IsCommandEnabled(kCmdImportPoints));

    const auto doc = Load("HostFake.dll");
    IProtocol* protocol = doc->GetProtocol();
    ASSERT_NE(protocol, nullptr);
    // One frame per start, so each reporting thread ends quickly on its own.
    Script(protocol, 1, 1);
    struct Case {
        DocCommand action; // run before checking
        RunState state;
        bool start, pause, stop;
    };
    // Stop while already stopped changes nothing. Start from paused resumes to running.
    const std::vector<Case> cases = {
        {kCmdStop, kStateStopped, true, false, false},
        {kCmdStart, kStateRunning, false, true, true},
        {kCmdPause, kStatePaused, true, false, true},
        {kCmdStart, kStateRunning, false, true, true}, // resumes
        {kCmdStop, kStateStopped, true, false, false},
    };
    for (const Case& c : cases) {
        doc->RunCommand(c.action);
        EXPECT_EQ(protocol->GetState(), c.state) << c.action;
        EXPECT_EQ(doc->IsCommandEnabled(kCmdStart), c.start) << c.action;
        EXPECT_EQ(doc->IsCommandEnabled(kCmdPause), c.pause) << c.action;
        EXPECT_EQ(doc->IsCommandEnabled(kCmdStop), c.stop) << c.action;
    }
    EXPECT_TRUE(m_prompts.empty());
}

// HostFake sets its last error and returns false from OnStart when told to refuse. That text is
// expected as the only prompt.
TEST_F(DocumentTest, RefusedStartShowsTheProtocolsErrorAndStaysStopped)
{
    const auto doc = Load("HostFake.dll");
    Script(doc->GetProtocol(), 1, 1, true);
    doc->RunCommand(kCmdStart);
    EXPECT_EQ(doc->GetProtocol()->GetState(), kStateStopped);
    EXPECT_EQ(m_prompts, std::vector<std::string>{"脚本拒绝启动"});
}

TEST_F(DocumentTest, StorageFolderIsAskedForUnlessItIsAnExistingFolder)
{
    const std::string missing = m_dir.Path() + "/gone/";
    const std::string file = m_dir.Path() + "/plain-file";
    std::ofstream(file) << "x";
    const std::string chosen = m_dir.Path() + "/chosen";
    struct Case {
        std::string folder;
        std::vector<int> answers;
        std::optional<std::string> browsed;
        std::string result;
        std::vector<std::string> prompts;
    };
    const std::string question = "项目存储目录[" + missing + "]无效，是否重新选择?";
    // A valid folder is kept silently. A missing folder answered No falls back to "project/"
    // beside the project file. Yes with a browsed folder takes it with a slash added and tells it.
    // Yes with nothing browsed keeps the missing path. A plain file is treated like a missing
    // folder.
    const std::vector<Case> cases = {
        {m_folder, {}, std::nullopt, m_folder, {}},
        {missing, {kAnswerNo}, std::nullopt, m_dir.Path() + "/project/", {question}},
        {missing, {kAnswerYes}, chosen, chosen + "/", {question, "项目存储目录：" + chosen + "/"}},
        {missing, {kAnswerYes}, std::nullopt, missing, {question}},
        {file, {kAnswerNo}, std::nullopt, m_dir.Path() + "/project/",
         {"项目存储目录[" + file + "]无效，是否重新选择?"}},
    };
    for (const Case& c : cases) {
        m_prompts.clear();
        m_answers = c.answers;
        m_browsed = c.browsed;
        auto doc = std::make_unique<CVantrelDoc>();
        doc->SetPathName(m_dir.Path() + "/project.cxs");
        doc->LoadProtocol(c.folder, "HostFake.dll", kProtocolMaster, false);
        EXPECT_EQ(doc->GetStorageFolder(), c.result) << c.folder;
        EXPECT_EQ(m_prompts, c.prompts) << c.folder;
    }
    // The fallback folder must exist as a directory after the cases.
    struct stat info = {};
    EXPECT_EQ(stat((m_dir.Path() + "/project").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}

// Stop only counts calls, so the test sees which productors an unload or StopAll reaches.
class CCountingProductor : public CThreadBase {
public:
    using CThreadBase::CThreadBase;
    void Stop() override { ++m_stops; }
    int m_stops = 0;
};

TEST_F(DocumentTest, UnloadingOneDocumentStopsOnlyItsOwnProductors)
{
    auto first = Load("HostFake.dll");
    const auto second = Load("HostFake.dll");
    CCountingProductor ofFirst(first.get());
    CCountingProductor ofSecond(second.get());
    // Unloading the first document is expected to stop only its own productor. StopAll later
    // reaches the other one.
    first->UnloadProtocol();
    EXPECT_EQ(ofFirst.m_stops, 1);
    EXPECT_EQ(ofSecond.m_stops, 0);
    CThreadRegistry::Instance().StopAll();
    EXPECT_EQ(ofSecond.m_stops, 1);
}

TEST_F(DocumentTest, FramesFromThePluginsThreadReachListenersAndTheRecordFile)
{
    const auto doc = Load("HostFake.dll");
    CallBack* sink = doc->GetCallBack();
    sinktest::CCountingListener listener;
    sink->AddListener(kMsgCommData, &listener);
    // 50 frames 1 ms apart. HostFake flags frames 9, 19, 29, 39 and 49 as errors; that is five
    // frames of 5 bytes each, hence 25 error bytes.
    Script(doc->GetProtocol(), 50, 1);
    doc->RunCommand(kCmdStart);
    ASSERT_TRUE(WaitUntil([&] { return sink->GetPageFrameCount(0) == 50; }));
    ASSERT_TRUE(WaitUntil([&] { return !listener.m_received.empty(); }));
    doc->RunCommand(kCmdStop);
    // Read after the stop by the independent Python reader. Page-0 must hold all 50 frames.
    storetest::OleView view = storetest::ReadWithOlefile(sink->GetRecordFilePath());
    ASSERT_TRUE(view.ok) << view.output.substr(0, 1000);
    EXPECT_EQ(view.pageCounts["Page-0"], 50);
    EXPECT_EQ(sink->GetByteCounters().errorBytes + sink->GetByteCounters().otherErrorBytes, 5u * 5);
    // The first and last frames each come with an output line, hence at least two.
    ASSERT_TRUE(WaitUntil([&] { return sink->GetOutputCount() >= 2; }));

    const int32_t modified = doc->GetModifiedCount();
    ASSERT_NE(doc->GetProtocol()->NewDevice(), nullptr);
    ASSERT_TRUE(doc->GetProtocol()->CommitNewDevice());
    // The device change is expected to reach the document only when its posted message is
    // processed, which WaitUntil's event loop does.
    EXPECT_EQ(doc->GetModifiedCount(), modified) << "the change reaches the document on the GUI thread";
    ASSERT_TRUE(WaitUntil([&] { return doc->GetModifiedCount() == modified + 1; }));
    EXPECT_TRUE(m_prompts.empty());
}

TEST_F(DocumentTest, UnloadWhileThePluginReportsRemovesTheSinkFirst)
{
    for (int round = 0; round < 5; ++round) {
        auto doc = Load("HostFake.dll");
        // A count of 0 with no pause: frames flow until stopped. Over five rounds, the unload
        // always comes while frames still arrive (more than 100 seen).
        Script(doc->GetProtocol(), 0, 0);
        doc->RunCommand(kCmdStart);
        ASSERT_TRUE(WaitUntil([&] { return doc->GetCallBack()->GetPageFrameCount(0) > 100; }));
        doc->UnloadProtocol();
        EXPECT_EQ(doc->GetProtocol(), nullptr);
        EXPECT_EQ(doc->GetCallBack(), nullptr);
        // Delivers any messages still queued for the removed sink.
        QCoreApplication::processEvents();
    }
}

// The storage folder is removed after loading, so the record file cannot be created when frames
// come in.
TEST_F(DocumentTest, RecordFileThatCannotBeCreatedIsToldOnceOnTheGuiThreadAndItsFramesLostWhenTheProjectCloses)
{
    const std::string folder = m_dir.Path() + "/vanishing/";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    m_folder = folder;
    const auto doc = Load("HostFake.dll");
    ASSERT_EQ(rmdir(folder.c_str()), 0);
    Script(doc->GetProtocol(), 30, 1);
    doc->RunCommand(kCmdStart);
    ASSERT_TRUE(WaitUntil([&] { return doc->GetCallBack()->GetPageFrameCount(0) == 30; }));
    ASSERT_TRUE(WaitUntil([&] { return !m_prompts.empty(); }));
    // Gives further posted failures a chance to arrive. The single-prompt check then shows the
    // failure is told once, not per frame.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_prompts, std::vector<std::string>{"无效的记录文件"});
    doc->RunCommand(kCmdStop);
    doc->UnloadProtocol();
    // Unloading is expected to report all 30 frames as lost.
    EXPECT_EQ(m_prompts, (std::vector<std::string>{"无效的记录文件", FormatString(StoreText::kFramesDropped, 30ull)}));
}

TEST_F(DocumentTest, ClearingNamesEmptiesEveryPointWithoutMarkingTheProject)
{
    const auto doc = Load("HostFake.dll");
    IDevice* device = doc->GetProtocol()->GetDevice(0);
    ASSERT_NE(device, nullptr);
    for (int32_t kind : {kInfoYc, kInfoYx, kInfoYk})
        device->GetInfoMgr(kind)->GetInfo(0)->SetName("名称");
    const int32_t modified = doc->GetModifiedCount();
    doc->RunCommand(kCmdClearNames);
    for (int32_t kind : {kInfoYc, kInfoYx, kInfoYk}) {
        IInfoMgr* points = device->GetInfoMgr(kind);
        // Walks each kind until GetInfo returns null, so every point is checked, not only point 0.
        for (int32_t i = 0; points->GetInfo(i) != nullptr; ++i)
            EXPECT_STREQ(points->GetInfo(i)->GetName(), "") << kind << " " << i;
    }
    EXPECT_EQ(doc->GetModifiedCount(), modified);
}

TEST_F(DocumentTest, CopyPathAndOpenFolderUseTheClipboardAndTheFolderSeam)
{
    const auto doc = Load("HostFake.dll");
    // A non-ASCII path must survive the clipboard round trip through QString as UTF-8.
    doc->SetPathName(m_dir.Path() + "/项目.cxs");
    doc->RunCommand(kCmdCopyPath);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), m_dir.Path() + "/项目.cxs");
    doc->RunCommand(kCmdOpenFolder);
    // Open folder goes through the seam with the storage folder.
    EXPECT_EQ(m_opened, std::vector<std::string>{m_folder});
}

TEST_F(DocumentTest, ModificationCounterAndSaveQuestion)
{
    CVantrelDoc doc;
    int refreshed = 0;
    doc.m_refreshTitles = [&refreshed] { ++refreshed; };
    // Each call with true raises the counter and refreshes the titles, even when the flag is
    // already set.
    doc.SetModifiedFlag(true);
    doc.SetModifiedFlag(true);
    EXPECT_EQ(doc.GetModifiedCount(), 2);
    EXPECT_EQ(refreshed, 2);
    bool saved = false;
    doc.m_save = [&saved](CVantrelDoc*) { return saved = true; };
    // Answers are used in order. Cancel makes SaveModified fail. No succeeds without saving. Yes
    // calls m_save. Once the flag is cleared, no question is asked.
    m_answers = {kAnswerCancel, kAnswerNo, kAnswerYes};
    EXPECT_FALSE(doc.SaveModified());
    EXPECT_TRUE(doc.SaveModified());
    EXPECT_FALSE(saved);
    EXPECT_TRUE(doc.SaveModified());
    EXPECT_TRUE(saved);
    EXPECT_EQ(m_prompts, std::vector<std::string>(3, "是否保存配置?"));
    doc.SetModifiedFlag(false);
    EXPECT_TRUE(doc.SaveModified());
    EXPECT_EQ(m_prompts.size(), 3u);
}

} // namespace
