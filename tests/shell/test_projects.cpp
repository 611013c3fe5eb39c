// Projects through the shell on a real X server: a new project shows the communication and
// device set-up once each and ends saved; project files open from the open dialog (several
// at once, one already open activated), from the recent files and from the command line;
// save and save all write them with the progress shown over the page pane; a cut file and
// a tree that does not fit are told and the project opens with what was read.
#include "host/app/projectio.h"
#include "host/app/vantreldoc.h"
#include "host/dialogs/comsetdlg.h"
#include "host/dialogs/devsetdlg.h"
#include "host/dialogs/newtestdlg.h"
#include "host/shell/mainframe.h"
#include "host/shell/vantrelapp.h"
#include "host/views/vantrelframe.h"
#include "host/widgets/propgrid.h"
#include "host/widgets/tabgrouparea.h"
#include "tests/gui/guitest.h"
#include "tests/shell/shelltest.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

using shelltest::App;
using shelltest::Main;

constexpr int kNewMonitor = 33154;
constexpr int kOpen = 57601;
constexpr int kSave = 57603;
constexpr int kSaveAll = 33088;
// Recent-file commands are numbered consecutively: kRecentFile1 + 1 opens the second entry.
constexpr int kRecentFile1 = 57616;

// An unreadable or missing file gives an empty array, which differs from any expected content.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Chooses files in the next open dialog.
guitest::CModalHandler ChooseFiles(const QString& folder, const QStringList& names)
{
    // The folder and names are captured by value because the handler runs later, when the dialog
    // is modal. For a, b and c it types "a.cxs" "b.cxs" "c.cxs", each name in quotes, into the
    // line edit named fileNameEdit. Modals that are not file dialogs are left alone.
    return guitest::CModalHandler([folder, names](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            return;
        dialog->setDirectory(folder);
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        edit->setText('"' + names.join(QStringLiteral("\" \"")) + '"');
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

class ProjectsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        Main()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Main()));
    }
    void TearDown() override
    {
        shelltest::CloseAllProjects();
    }

    // A project file "<name>.cxs" with its storage folder, written for the plug-in.
    QString MakeProjectFile(const QString& name, const char* plugin)
    {
        // The storage folder has the file's base name and sits beside it. A standalone
        // CVantrelDoc, with no window, loads the plug-in with that folder plus a slash and is then
        // written. Failures are only expected, so the path is returned either way.
        const QString path = m_dir.filePath(name + ".cxs");
        QDir(m_dir.path()).mkpath(name);
        CVantrelDoc doc;
        doc.SetPathName(path.toStdString());
        doc.LoadProtocol(m_dir.filePath(name).toStdString() + "/", plugin, kProtocolMaster, false);
        EXPECT_NE(doc.GetProtocol(), nullptr);
        EXPECT_TRUE(WriteProjectFile(doc, path.toStdString()));
        return path;
    }

    std::vector<CVantrelFrame*> Projects()
    {
        std::vector<CVantrelFrame*> frames;
        // The frames come in Main()->Children() order, and any child that is not a CVantrelFrame
        // becomes null.
        for (CMDIChildFrame* child : Main()->Children())
            frames.push_back(qobject_cast<CVantrelFrame*>(child));
        return frames;
    }

    QTemporaryDir m_dir;
};

TEST_F(ProjectsTest, ANewMonitorProjectShowsBothSetUpDialogsOnceAndEndsSaved)
{
    int comSets = 0;
    int devSets = 0;
    // One handler answers the three dialogs as they come. The new-project dialog gets "mon" with
    // Zel101. The communication set-up is accepted, after checking that the device set-up has not
    // come first. The device set-up is cancelled in add mode.
    guitest::CModalHandler answer([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<CNewTestDlg*>(modal)) {
            dialog->NameEdit()->setText(QStringLiteral("mon"));
            dialog->ProtocolCombo()->setCurrentText(QStringLiteral("Zel101"));
            dialog->OkButton()->click();
        } else if (auto* comSet = qobject_cast<CComSetDlg*>(modal)) {
            ++comSets;
            EXPECT_EQ(devSets, 0);
            EXPECT_TRUE(comSet->Grid()->isEnabled());
            comSet->OkButton()->click();
        } else if (auto* devSet = qobject_cast<CDevSetDlg*>(modal)) {
            ++devSets;
            EXPECT_TRUE(devSet->IsAddMode());
            devSet->CancelButton()->click();
        }
    });
    Main()->ExecuteCommand(kNewMonitor);
    EXPECT_EQ(comSets, 1);
    EXPECT_EQ(devSets, 1);
    auto* frame = qobject_cast<CVantrelFrame*>(Main()->ActiveChild());
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(frame->Document(), nullptr);
    const QString path = CVantrelApp::GetDefaultProjectFolder() + "mon.cxs";
    const QByteArray bytes = ReadAll(path);
    // Version 3, kind 3, the plug-in as the project names it and the folder beside the file.
    EXPECT_TRUE(bytes.startsWith(QByteArray("\3\0\0\0\3\0\0\0\12Zel101.dll\4mon\\", 24))) << bytes.left(24).toHex().data();
    EXPECT_EQ(frame->Document()->GetModifiedCount(), 0);
    EXPECT_EQ(frame->TabText(), "mon.cxs");
    // The new project's path heads the recent files.
    EXPECT_EQ(App()->RecentFiles().value(0), path);
}

TEST_F(ProjectsTest, ANewProjectWhosePluginMadeNoObjectIsStillSavedWithItsFrameOnly)
{
    guitest::CBoxAnswerer box(QMessageBox::Ok);
    // Only the new-project dialog is answered. A count of 1 shows that no set-up dialog followed.
    const guitest::CModalHandler answer([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<CNewTestDlg*>(modal)) {
            dialog->NameEdit()->setText(QStringLiteral("none"));
            dialog->ProtocolCombo()->setCurrentText(QStringLiteral("RefuseAll"));
            dialog->OkButton()->click();
        }
    });
    Main()->ExecuteCommand(33093);
    EXPECT_EQ(box.Text(), QString::fromUtf8("不支持的协议"));
    EXPECT_EQ(answer.Count(), 1) << "no set-up dialog without a protocol object";
    // Version 3, no kind, no plug-in and no folder: nothing was loaded.
    EXPECT_EQ(ReadAll(CVantrelApp::GetDefaultProjectFolder() + "none.cxs"), QByteArray("\3\0\0\0\0\0\0\0\0\0", 10));
}

TEST_F(ProjectsTest, SeveralFilesOpenAtOnceAndOneAlreadyOpenIsActivated)
{
    const QStringList names = {"a.cxs", "b.cxs", "c.cxs"};
    for (const QString& name : names)
        MakeProjectFile(QFileInfo(name).completeBaseName(), "HostFake.dll");
    {
        // The scope removes the handler before the next step.
        auto choose = ChooseFiles(m_dir.path(), names);
        Main()->ExecuteCommand(kOpen);
    }
    const auto frames = Projects();
    ASSERT_EQ(frames.size(), 3u);
    // The frames follow the open order a, b, c. Each is unmodified, with the folder of its base
    // name plus "/" as its storage folder.
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_NE(frames[i]->Document(), nullptr);
        EXPECT_EQ(frames[i]->TabText(), names[int(i)]);
        EXPECT_EQ(frames[i]->Document()->GetModifiedCount(), 0);
        EXPECT_EQ(frames[i]->Document()->GetStorageFolder(),
                  m_dir.filePath(QFileInfo(names[int(i)]).completeBaseName()).toStdString() + "/");
    }
    // Recent files are newest first: c, opened last, heads the list and is the "&1" menu entry.
    EXPECT_EQ(App()->RecentFiles().mid(0, 3),
              QStringList({m_dir.filePath("c.cxs"), m_dir.filePath("b.cxs"), m_dir.filePath("a.cxs")}));
    EXPECT_EQ(Main()->Command(kRecentFile1)->text(), "&1 " + m_dir.filePath("c.cxs"));
    EXPECT_TRUE(Main()->Command(kRecentFile1)->isVisible());

    {
        // Opening a again adds no frame and instead activates a's existing frame.
        auto choose = ChooseFiles(m_dir.path(), {"a.cxs"});
        Main()->ExecuteCommand(kOpen);
    }
    EXPECT_EQ(Projects().size(), 3u);
    EXPECT_EQ(Main()->ActiveChild(), frames[0]);
}

TEST_F(ProjectsTest, SaveAndSaveAllWriteTheProjectsWithTheProgressOverThePagePane)
{
    const QString a = MakeProjectFile("a", "HostFake.dll");
    const QString b = MakeProjectFile("b", "Zel101.dll");
    for (const QString& path : {a, b})
        ASSERT_NE(App()->OpenDocumentFile(path), nullptr);
    const auto frames = Projects();
    ASSERT_EQ(frames.size(), 2u);

    // These calls come before the connection below, so their values are not recorded in steps.
    Main()->SetProgress(0);
    Main()->SetProgress(-1);
    QProgressBar* bar = Main()->ProgressBar();
    ASSERT_NE(bar, nullptr);
    std::vector<int> steps;
    QObject receiver;
    // The receiver is declared after steps, so it is destroyed first and the lambda is
    // disconnected before steps goes away.
    QObject::connect(bar, &QProgressBar::valueChanged, &receiver, [&](int value) { steps.push_back(value); });
    // Written anew over a file cut short.
    QFile(b).resize(3);
    frames[1]->Document()->SetModifiedFlag(true);
    // Save acts on the active page, so b's frame is activated first.
    Main()->TabArea()->ActivatePage(frames[1]);
    EXPECT_TRUE(Main()->ExecuteCommand(kSave));
    EXPECT_EQ(steps, std::vector<int>({10, 50, 70, 80, 100}));
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(frames[1]->Document()->GetModifiedCount(), 0);
    EXPECT_GT(ReadAll(b).size(), 100);

    // With a's file removed and both documents marked modified, save all must write a again.
    QFile::remove(a);
    for (CVantrelFrame* frame : frames)
        frame->Document()->SetModifiedFlag(true);
    EXPECT_TRUE(Main()->ExecuteCommand(kSaveAll));
    for (CVantrelFrame* frame : frames)
        EXPECT_EQ(frame->Document()->GetModifiedCount(), 0);
    EXPECT_TRUE(QFile::exists(a));
}

TEST_F(ProjectsTest, RecentFilesAndTheCommandLineOpenProjectsAndAMissingOneIsTold)
{
    const QString a = MakeProjectFile("a", "HostFake.dll");
    const QString b = MakeProjectFile("b", "HostFake.dll");
    // The command line opens a and then b, so b comes first in the recent list.
    EXPECT_TRUE(App()->ProcessCommandLine({a, b}));
    ASSERT_EQ(Projects().size(), 2u);
    EXPECT_EQ(App()->RecentFiles().mid(0, 2), QStringList({b, a}));
    shelltest::CloseAllProjects();
    ASSERT_TRUE(Projects().empty());

    // "&2" is a.
    EXPECT_TRUE(Main()->ExecuteCommand(kRecentFile1 + 1));
    ASSERT_EQ(Projects().size(), 1u);
    EXPECT_EQ(Projects()[0]->TabText(), "a.cxs");
    EXPECT_EQ(App()->RecentFiles().value(0), a);

    // After b's file is removed, its recent entry still reports the command as done, gives one
    // "无法打开文件：" message with the path, and leaves the list. From the command line the same file
    // gives false and one message.
    QFile::remove(b);
    {
        guitest::CBoxAnswerer answer(QMessageBox::Ok);
        EXPECT_TRUE(Main()->ExecuteCommand(kRecentFile1 + 1));
        ASSERT_EQ(answer.Count(), 1);
        EXPECT_EQ(answer.Text(), QString::fromUtf8("无法打开文件：") + b);
    }
    EXPECT_FALSE(App()->RecentFiles().contains(b));
    {
        guitest::CBoxAnswerer answer(QMessageBox::Ok);
        EXPECT_FALSE(App()->ProcessCommandLine({b}));
        EXPECT_EQ(answer.Count(), 1);
    }
    EXPECT_EQ(Projects().size(), 1u);

    // A project file that no longer reads leaves the list and pushes no good entry out.
    const QString c = MakeProjectFile("c", "HostFake.dll");
    ASSERT_NE(App()->OpenDocumentFile(c), nullptr);
    shelltest::CloseAllProjects();
    // c is cut to three bytes so that it no longer reads. The expected list is the current one
    // without c, so every other entry must stay as it was.
    ASSERT_TRUE(QFile::resize(c, 3));
    QStringList expected = App()->RecentFiles();
    ASSERT_EQ(expected.value(0), c);
    expected.removeAll(c);
    {
        guitest::CBoxAnswerer answer(QMessageBox::Ok);
        EXPECT_EQ(App()->OpenDocumentFile(c), nullptr);
        EXPECT_EQ(answer.Text(), QString::fromUtf8("加载文件格式有误"));
    }
    EXPECT_EQ(App()->RecentFiles(), expected);
    EXPECT_TRUE(Projects().empty());
}

TEST_F(ProjectsTest, FilesDroppedOnTheMainWindowOpenAsProjects)
{
    const QString a = MakeProjectFile("a", "HostFake.dll");
    const QString b = MakeProjectFile("b", "Zel101.dll");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
    const QPoint at = Main()->rect().center();
    // The drag enter must be accepted before the drop, and the dropped files open in URL order, a
    // then b.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Main(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Main(), &drop);
    ASSERT_EQ(Projects().size(), 2u);
    EXPECT_EQ(Projects()[0]->TabText(), "a.cxs");
    EXPECT_EQ(Projects()[1]->TabText(), "b.cxs");
}

TEST_F(ProjectsTest, ACutFileAndATreeThatDoesNotFitAreToldAndOpenWithWhatWasRead)
{
    // Cut after the storage folder: version, kind, "HostFake.dll" and "cut\".
    const QString cut = MakeProjectFile("cut", "HostFake.dll");
    // The cut keeps 4 + 4 + 1 + 12 + 1 + 4 = 26 bytes: version, kind, the length byte and 12
    // characters of "HostFake.dll", then the length byte and the 4 characters of "cut\".
    QFile(cut).resize(4 + 4 + 1 + 12 + 1 + 4);
    // The wider tree of the parameter fake stored for the scripted plug-in.
    const QString wide = MakeProjectFile("wide", "ParamFake.dll");
    QByteArray bytes = ReadAll(wide);
    // At offset 8, just past version and kind, the length byte and the 13 characters of
    // "ParamFake.dll" are replaced by 0x0c and the 12-character "HostFake.dll". The file then
    // names the scripted plug-in but keeps the parameter fake's tree.
    bytes.replace(8, 1 + 13, QByteArray("\x0cHostFake.dll"));
    QFile file(wide);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();

    struct TCase {
        QString path;
        const char* message;
    };
    // Each file gives one message with its own text, yet still opens a frame with a document, and
    // the progress bar is hidden once loading ends. Both frames stay open.
    for (const TCase& c : {TCase{cut, "加载文件格式有误"}, TCase{wide, "配置文件加载时存在一个异常"}}) {
        guitest::CBoxAnswerer answer(QMessageBox::Ok);
        CVantrelFrame* frame = App()->OpenDocumentFile(c.path);
        ASSERT_EQ(answer.Count(), 1) << c.message;
        EXPECT_EQ(answer.Text(), QString::fromUtf8(c.message));
        ASSERT_NE(frame, nullptr);
        ASSERT_NE(frame->Document(), nullptr);
        EXPECT_FALSE(Main()->ProgressBar()->isVisible());
    }
    EXPECT_EQ(Projects().size(), 2u);
}

} // namespace
