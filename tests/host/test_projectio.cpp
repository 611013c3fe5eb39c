// The project file on disk with the scripted plug-in and the real IEC 101 plug-in: the
// storage folder stored relative with "\" and resolved from either separator, a save
// that cannot be written keeping the old file and the modified mark, a version-2 file
// written back byte-equal, a cut file opening with its protocol after the message, and a
// 101 master project written, read and written again byte-equal.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>

#include <sys/resource.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/app/hostui.h"
#include "host/app/projectio.h"
#include "host/app/vantreldoc.h"
#include "host/params/paramconv.h"
#include "tests/host/storetest.h"

namespace {

using storetest::CTempDir;

QGuiApplication& App()
{
    static int argc = 1;
    static char name[] = "test_projectio";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    return app;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class ProjectIoTest : public testing::Test {
protected:
    void SetUp() override
    {
        App();
        GetHostUi().prompt = [this](const std::string& text, const std::string&, PromptButtons, PromptIcon) {
            m_prompts.push_back(text);
            return int(kAnswerOk);
        };
    }
    std::unique_ptr<CVantrelDoc> NewProject(const std::string& dll, int32_t kind)
    {
        auto doc = std::make_unique<CVantrelDoc>();
        doc->SetPathName(m_dir.Path() + "/p.cxs");
        doc->LoadProtocol(m_dir.Path() + "/p/", dll, kind, false);
        return doc;
    }

    // A scripted project written to path (its bytes in good), then marked modified;
    // null when it did not load or write.
    std::unique_ptr<CVantrelDoc> SavedThenModified(const std::string& path, std::string& good)
    {
        auto doc = NewProject("HostFake.dll", kProtocolMaster);
        if (doc->GetProtocol() == nullptr || !WriteProjectFile(*doc, path))
            return nullptr;
        good = ReadAll(path);
        doc->SetModifiedFlag(true);
        m_prompts.clear();
        return good.empty() ? nullptr : std::move(doc);
    }

    CTempDir m_dir;
    std::vector<std::string> m_prompts;
};

TEST_F(ProjectIoTest, FoldersAreStoredRelativeWithBackslashesAndResolvedFromEither)
{
    struct TCase {
        const char* project;
        const char* folder;
        const char* stored;
    };
    const std::vector<TCase> cases = {
        {"/a/b/p.cxs", "/a/b/p/", "p\\"},
        {"/a/b/p.cxs", "/a/rec/", "..\\rec\\"},
        {"/a/b/p.cxs", "/a/b/", ".\\"},
        {"/a/b/p.cxs", "/x/y/", "..\\..\\x\\y\\"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(StoredFolder(c.project, c.folder), c.stored) << c.folder;
        EXPECT_EQ(ResolvedFolder(c.project, c.stored), c.folder) << c.stored;
    }
    EXPECT_EQ(ResolvedFolder("/a/b/p.cxs", "../rec/"), "/a/rec/");
    EXPECT_EQ(ResolvedFolder("/a/b/p.cxs", "/abs/rec"), "/abs/rec/");
}

TEST_F(ProjectIoTest, AFailedSaveKeepsTheOldFileAndTheModifiedMark)
{
    const std::string path = m_dir.Path() + "/p.cxs";
    std::string good;
    auto doc = SavedThenModified(path, good);
    ASSERT_NE(doc, nullptr);
    // A file size limit makes the write fail part-way, for root as for anyone.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldSignal = signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = old;
    tiny.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const bool written = WriteProjectFile(*doc, path);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldSignal);
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadAll(path), good);
    EXPECT_GT(doc->GetModifiedCount(), 0);
    EXPECT_EQ(m_prompts.size(), 1u);
}

// Sets the scripted plug-in's switch that makes its telesignal tables throw.
void BreakPointTables(IProtocol* protocol, bool broken)
{
    IParam* tree = protocol->CreateParam();
    for (int32_t i = 0; i < tree->GetChildCount(); ++i) {
        if (std::string(tree->GetChild(i)->GetName()) == "点表中断")
            *static_cast<bool*>(tree->GetChild(i)->GetValueRef()->m_target) = broken;
    }
    tree->Release();
}

TEST_F(ProjectIoTest, SectionsCutShortInTheDeviceSectionKeepTheOldFileAndTheModifiedMark)
{
    const std::string path = m_dir.Path() + "/p.cxs";
    std::string good;
    auto doc = SavedThenModified(path, good);
    ASSERT_NE(doc, nullptr);
    // The device's tree and telemetry table are written, then its telesignal table throws.
    BreakPointTables(doc->GetProtocol(), true);
    EXPECT_FALSE(WriteProjectFile(*doc, path));
    EXPECT_EQ(ReadAll(path), good);
    EXPECT_GT(doc->GetModifiedCount(), 0);
    EXPECT_EQ(m_prompts, std::vector<std::string>{"配置文件加载时存在一个异常"});
    // No temporary file is left beside it.
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "p" || name == "p.cxs") << name;
    }

    // Mended, the next save writes the file and clears the mark.
    BreakPointTables(doc->GetProtocol(), false);
    EXPECT_TRUE(WriteProjectFile(*doc, path));
    EXPECT_EQ(doc->GetModifiedCount(), 0);
    EXPECT_EQ(ReadAll(path).size(), good.size());
}

TEST_F(ProjectIoTest, AMovedProjectKeepsItsFolderAndAVersion2FileWritesBackEqual)
{
    auto doc = NewProject("Zel101.dll", kProtocolSlave);
    ASSERT_NE(doc->GetProtocol(), nullptr);
    doc->SetFileVersion(2);
    const std::string path = m_dir.Path() + "/p.cxs";
    ASSERT_TRUE(WriteProjectFile(*doc, path));
    const std::string bytes = ReadAll(path);
    doc.reset();

    ASSERT_EQ(rename(m_dir.Path().c_str(), (m_dir.Path() + "-moved").c_str()), 0);
    const std::string moved = m_dir.Path() + "-moved";
    CVantrelDoc opened;
    m_prompts.clear();
    EXPECT_TRUE(ReadProjectFile(opened, moved + "/p.cxs"));
    EXPECT_TRUE(m_prompts.empty());
    EXPECT_EQ(opened.GetStorageFolder(), moved + "/p/");
    EXPECT_EQ(opened.GetFileVersion(), 2);
    ASSERT_TRUE(WriteProjectFile(opened, moved + "/p2.cxs"));
    EXPECT_EQ(ReadAll(moved + "/p2.cxs"), bytes);
    opened.UnloadProtocol();
    rename(moved.c_str(), m_dir.Path().c_str());
}

TEST_F(ProjectIoTest, AFileCutAfterItsFrameOpensWithItsProtocolAfterTheMessage)
{
    auto doc = NewProject("HostFake.dll", kProtocolMaster);
    const std::string path = m_dir.Path() + "/p.cxs";
    ASSERT_TRUE(WriteProjectFile(*doc, path));
    doc.reset();
    const std::string bytes = ReadAll(path);
    // Version, kind, "HostFake.dll" and "p\" with their one-byte lengths.
    const size_t frame = 4 + 4 + 1 + 12 + 1 + 2;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes.substr(0, frame);
    CVantrelDoc opened;
    m_prompts.clear();
    EXPECT_TRUE(ReadProjectFile(opened, path));
    EXPECT_EQ(m_prompts, std::vector<std::string>{"加载文件格式有误"});
    opened.UnloadProtocol();
}

TEST_F(ProjectIoTest, A101MasterProjectWritesReadsAndWritesTheSameBytes)
{
    auto doc = NewProject("Zel101.dll", kProtocolMaster);
    ASSERT_NE(doc->GetProtocol(), nullptr);
    IProtocol* protocol = doc->GetProtocol();
    for (int i = 0; i < 2; ++i) {
        IDevice* device = protocol->NewDevice();
        ASSERT_NE(device, nullptr);
        IParam* tree = device->CreateParam();
        // The link address is the plug-in's: two devices need two of them.
        for (int32_t k = 0; k < tree->GetChildCount(); ++k) {
            IParam* child = tree->GetChild(k);
            if (child->HasValue() && std::string(child->GetName()).find("地址") != std::string::npos) {
                SetInt(*child->GetValueRef(), 10 + i);
                break;
            }
        }
        tree->Release();
        device->ApplyParam();
        ASSERT_TRUE(protocol->CommitNewDevice()) << protocol->GetLastError();
        IInfoMgr* yc = protocol->GetDevice(i)->GetInfoMgr(kInfoYc);
        if (yc && yc->GetCount() > 0) {
            yc->GetInfo(0)->SetName("电压");
            const Variant scale = Variant::FromR8(0.25);
            yc->GetInfo(0)->SetProperty(21, &scale);
        }
    }
    const std::string path = m_dir.Path() + "/p.cxs";
    ASSERT_TRUE(WriteProjectFile(*doc, path));
    const std::string bytes = ReadAll(path);
    doc->UnloadProtocol();
    doc.reset();

    CVantrelDoc opened;
    m_prompts.clear();
    ASSERT_TRUE(ReadProjectFile(opened, path));
    EXPECT_TRUE(m_prompts.empty());
    EXPECT_EQ(opened.GetProtocol()->GetDeviceCount(), 2);
    ASSERT_TRUE(WriteProjectFile(opened, m_dir.Path() + "/again.cxs"));
    EXPECT_EQ(ReadAll(m_dir.Path() + "/again.cxs"), bytes);
    opened.UnloadProtocol();
}

} // namespace
