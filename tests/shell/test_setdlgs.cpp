// The communication and device set-up dialogs on a real X server, used as a person uses
// them (values typed into the grid's editors, buttons clicked, message boxes answered),
// with the parameter fake ParamFake (port settings that follow the port type, devices
// refused at an address already held), the scripted HostFake and the real IEC 101 plug-in.
#include "host/app/dllcache.h"
#include "host/app/vantreldoc.h"
#include "host/dialogs/comsetdlg.h"
#include "host/dialogs/devsetdlg.h"
#include "host/shell/mainframe.h"
#include "host/shell/vantrelapp.h"
#include "host/views/vantrelframe.h"
#include "host/widgets/propgrid.h"
#include "tests/gui/guitest.h"
#include "tests/common/freeport.h"
#include "tests/gui/hostfake.h"
#include "tests/shell/shelltest.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <dlfcn.h>
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>

#include <functional>
#include <memory>

namespace {

using shelltest::Main;
using shelltest::Row;

// Drives the communication set-up dialog (CComSetDlg) and the device set-up dialog (CDevSetDlg)
// through their property grids. Type opens a row's value editor, enters text and waits for the
// editor to close. Shown reads back a row's formatted value, and HandleDialog answers dialogs that
// open modally from a key press or command. Each test opens its projects as distinct files in a
// fixture-owned temporary folder, and TearDown closes every project, so no document is shared
// between tests. FakeTreesAlive asks the loaded ParamFake module how many trees are outstanding,
// and OwnListeningPorts checks which TCP ports a started run really listens on.
constexpr int kStart = 33085;
constexpr int kStop = 33087;

// The TCP ports this process listens on: the listening sockets of /proc/net/tcp whose
// inodes are among the process's descriptors.
std::set<int> OwnListeningPorts()
{
    // Collects the inodes of every descriptor that is a socket, whose link text has the form
    // socket:[inode]. Other links, such as files, pipes or the directory stream itself, fail the
    // sscanf and are skipped.
    std::set<unsigned long> inodes;
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(fds)) {
            char target[64] = {};
            const std::string link = std::string("/proc/self/fd/") + entry->d_name;
            unsigned long inode = 0;
            // readlink writes no terminating zero. Reading at most sizeof target - 1 bytes into
            // the zeroed buffer keeps one, so sscanf sees a proper C string. The "." and ".."
            // entries fail readlink and add nothing.
            if (readlink(link.c_str(), target, sizeof target - 1) > 0 && std::sscanf(target, "socket:[%lu]", &inode) == 1)
                inodes.insert(inode);
        }
        closedir(fds);
    }
    // If /proc/self/fd could not be opened, the inode set is empty, so no row matches and the
    // result is empty; a wait on a port then times out.
    std::set<int> ports;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    // Drops the column header line of the table.
    std::getline(table, line);
    // State code of a listening socket in the kernel's TCP table.
    constexpr unsigned kListen = 0x0A;
    while (std::getline(table, line)) {
        unsigned port = 0;
        unsigned state = 0;
        unsigned long inode = 0;
        // A row holds slot, local address:port (port in hex), remote address:port, state (hex),
        // queues, timers, retransmits, uid, timeout and inode. Only port, state and inode are
        // kept, and a row counts only when all three parse. Example: a local field 0100007F:01F6
        // gives port 0x1F6 = 502.
        if (std::sscanf(line.c_str(), " %*d: %*x:%x %*x:%*x %x %*x:%*x %*x:%*x %*x %*u %*d %lu", &port, &state, &inode) == 3 &&
            state == kListen && inodes.count(inode))
            ports.insert(int(port));
    }
    return ports;
}

// Goes through the grid's own formatting, so hexadecimal mode is reflected. Gives an empty string
// when the row doesn't exist, which lets tests compare without a null check.
QString Shown(CPropListCtrl* grid, const char* name)
{
    CGridProp* row = Row(grid, name);
    return row ? row->FormatValue(*grid) : QString();
}

// Opens the row's editor, types or picks the text and presses Enter.
void Type(CPropListCtrl* grid, const char* name, const QString& text)
{
    // ASSERT_ in a void helper only returns from the helper; the calling test goes on and reports
    // the failure.
    CGridProp* row = Row(grid, name);
    ASSERT_NE(row, nullptr) << name;
    QTreeView* view = grid->View();
    // Column 1 holds the value, so the editor is opened on the value cell rather than the name.
    const QModelIndex value = grid->IndexOf(row).siblingAtColumn(1);
    view->setCurrentIndex(value);
    view->edit(value);
    QWidget* editor = nullptr;
    // The view creates its editor in its own time, so it is awaited. A combo box wins over a line
    // edit because an editable combo carries its own QLineEdit child, which findChild would also
    // return.
    ASSERT_TRUE(guitest::WaitFor([&] {
        editor = view->findChild<QLineEdit*>();
        if (auto* box = view->findChild<QComboBox*>())
            editor = box;
        return editor != nullptr;
    }));
    // A combo takes the text as its current item, so for a pick the text has to match an entry.
    if (auto* box = qobject_cast<QComboBox*>(editor))
        box->setCurrentText(text);
    else
        static_cast<QLineEdit*>(editor)->setText(text);
    QTest::keyClick(editor, Qt::Key_Return);
    // No editor left means Enter committed the value and the editor closed.
    ASSERT_TRUE(guitest::WaitFor(
        [&] { return view->findChild<QLineEdit*>() == nullptr && view->findChild<QComboBox*>() == nullptr; }));
    // The grid's change reports are queued.
    QApplication::processEvents();
}

// The communication trees of ParamFake handed out and not released.
int32_t FakeTreesAlive()
{
    // RTLD_NOLOAD gives a handle only when the module is already in the process and never loads
    // it. The -1 returned otherwise matches no count a test expects.
    void* module = dlopen((GetPluginFolder() + "ParamFake.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!module)
        return -1;
    auto alive = reinterpret_cast<int32_t (*)()>(dlsym(module, "ParamFakeTreesAlive"));
    const int32_t count = alive ? alive() : -1;
    // The dlopen above raised the module's reference count; this only takes that back.
    dlclose(module);
    return count;
}

// Runs action on each modal dialog of type T that comes up while it lives.
template <class T>
guitest::CModalHandler HandleDialog(std::function<void(T*)> action)
{
    // The lambda copies action so it outlives this call. Dialogs of other types reach the handler
    // too and are ignored.
    return guitest::CModalHandler([action](QWidget* modal) {
        if (auto* dialog = qobject_cast<T*>(modal))
            action(dialog);
    });
}

class SetDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The temporary folder holds this test's project files and goes away with the fixture.
        ASSERT_TRUE(m_dir.isValid());
        Main()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Main()));
    }
    void TearDown() override
    {
        shelltest::CloseAllProjects();
    }

    // A project window of the main window with its plug-in loaded, without dialogs.
    CVantrelDoc* OpenProject(const char* plugin, int32_t kind)
    {
        // The counter gives every project of a test its own file name, p1.cxs, p2.cxs and so on,
        // in the fixture's folder.
        return shelltest::OpenProject(m_dir.path(), QString("p%1.cxs").arg(++m_projects), plugin, kind)->Document();
    }

    QTemporaryDir m_dir;
    int m_projects = 0;
};

TEST_F(SetDlgTest, PortSettingsFollowThePortTypeAndCancelPutsEverySettingBack)
{
    CVantrelDoc* doc = OpenProject("ParamFake.dll", kProtocolMaster);
    ASSERT_NE(doc, nullptr);
    {
        CComSetDlg dialog(doc, true, Main());
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("通讯参数配置"));
        CPropListCtrl* grid = dialog.Grid();
        EXPECT_EQ(Shown(grid, "端口类型"), QString::fromUtf8("串口"));
        EXPECT_EQ(Shown(grid, "波特率"), "9600");
        EXPECT_EQ(Row(grid, "端口号"), nullptr);

        // The switch to network rebuilds the rows, so the serial rows vanish and the network ones
        // appear in their place.
        Type(grid, "波特率", "19200");
        Type(grid, "端口类型", QString::fromUtf8("网络"));
        ASSERT_TRUE(guitest::WaitFor([&] { return Row(grid, "端口号") != nullptr; }));
        EXPECT_EQ(Row(grid, "波特率"), nullptr);
        EXPECT_EQ(Shown(grid, "地址"), "127.0.0.1");
        Type(grid, "端口号", "502");
        EXPECT_EQ(Shown(grid, "端口号"), "502");
        // Counts every committed edit, here baud rate, port type and port number, including the
        // edit made on a row the switch later removed.
        EXPECT_EQ(dialog.Changes(), 3);
        // Each rebuild released the tree it replaced.
        EXPECT_EQ(FakeTreesAlive(), 1);

        // Cancel must put the serial settings back and release the last tree.
        dialog.CancelButton()->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(FakeTreesAlive(), 0);
    }
    // Destroying the dialog after Cancel must not release the tree a second time, so the count
    // stays at 0.
    EXPECT_EQ(FakeTreesAlive(), 0) << "the tree is released once";
    // Cancel leaves the document unmarked.
    EXPECT_EQ(doc->GetModifiedCount(), 0);

    CComSetDlg again(doc, true, Main());
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    // A fresh dialog reads the values from before the first dialog: serial, /dev/ttyS0 and 9600,
    // not the 19200 typed there.
    EXPECT_EQ(Shown(again.Grid(), "端口类型"), QString::fromUtf8("串口"));
    EXPECT_EQ(Shown(again.Grid(), "串口"), "/dev/ttyS0");
    EXPECT_EQ(Shown(again.Grid(), "波特率"), "9600");
    // The network settings kept their own values: nothing of the serial port went there.
    Type(again.Grid(), "端口类型", QString::fromUtf8("网络"));
    ASSERT_TRUE(guitest::WaitFor([&] { return Row(again.Grid(), "地址") != nullptr; }));
    EXPECT_EQ(Shown(again.Grid(), "地址"), "127.0.0.1");
    again.CancelButton()->click();
}

TEST_F(SetDlgTest, OkMarksTheProjectAfterAChangeAndHexadecimalShowsIntegersSo)
{
    CVantrelDoc* doc = OpenProject("ParamFake.dll", kProtocolMaster);
    ASSERT_NE(doc, nullptr);
    {
        CComSetDlg dialog(doc, true, Main());
        dialog.show();
        // OK without any change; the document must stay unmarked.
        dialog.OkButton()->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(doc->GetModifiedCount(), 0);
    {
        CComSetDlg dialog(doc, true, Main());
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // With hexadecimal on, the integer 7 shows as 0x7 and a typed 0x10 is read as 16. Decimal
        // mode shows that value once the box is cleared again.
        dialog.HexBox()->click();
        EXPECT_EQ(Shown(dialog.Grid(), "字节"), "0x7");
        Type(dialog.Grid(), "长", "0x10");
        EXPECT_EQ(Shown(dialog.Grid(), "长"), "0x10");
        dialog.HexBox()->click();
        EXPECT_EQ(Shown(dialog.Grid(), "长"), "16");
        dialog.OkButton()->click();
    }
    // Only the second dialog changed a value, so the count is one.
    EXPECT_EQ(doc->GetModifiedCount(), 1);
    // A new dialog, never shown, already reads the stored 16.
    CComSetDlg again(doc, true, Main());
    EXPECT_EQ(Shown(again.Grid(), "长"), "16");
}

TEST_F(SetDlgTest, CtrlFOnARunningProjectShowsItsSettingsDisabledAndOkLeavesItUnmarked)
{
    CVantrelDoc* doc = OpenProject("HostFake.dll", kProtocolMaster);
    ASSERT_NE(doc, nullptr);
    // Scripted so the project can be started and is running while the dialog is up; the Stop
    // command at the end ends the run.
    guitest::ScriptHostFake(doc->GetProtocol(), 0, 20);
    Main()->ExecuteCommand(kStart);
    ASSERT_EQ(doc->GetProtocol()->GetState(), kStateRunning);
    // Starting may mark the document. Clearing the flag here lets the final check see only what OK
    // does.
    doc->SetModifiedFlag(false);
    bool allDisabled = false;
    const guitest::CModalHandler handler = HandleDialog<CComSetDlg>([&](CComSetDlg* dialog) {
        // Held in a std::function so the lambda can call itself on the sub-items of each row. A
        // row fails when it is not a group yet is enabled, and a row passes only if all its
        // sub-rows do.
        std::function<bool(const std::vector<std::unique_ptr<CGridProp>>&)> disabled =
            [&](const std::vector<std::unique_ptr<CGridProp>>& rows) {
                for (const auto& row : rows) {
                    if ((!row->IsGroup() && row->IsEnabled()) || !disabled(row->GetSubItems()))
                        return false;
                }
                return true;
            };
        // An empty grid would make the recursive check true with nothing checked, so a non-empty
        // grid is required as well.
        allDisabled = !dialog->Grid()->isEnabled() && !dialog->Grid()->GetProperties().empty() &&
                      disabled(dialog->Grid()->GetProperties());
        dialog->OkButton()->click();
    });
    Main()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Main()));
    // The dialog opens modally inside this key press; the handler inspects it and presses OK
    // before keyClick returns.
    QTest::keyClick(Main(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(handler.Count(), 1);
    EXPECT_TRUE(allDisabled);
    EXPECT_EQ(doc->GetModifiedCount(), 0);
    // Stops the run so TearDown closes a stopped project.
    Main()->ExecuteCommand(kStop);
}

TEST_F(SetDlgTest, AddModeRefusesAnAddressAlreadyHeldKeepingTheValuesThenAddsItCorrected)
{
    CVantrelDoc* doc = OpenProject("ParamFake.dll", kProtocolMaster);
    ASSERT_NE(doc, nullptr);
    IProtocol* protocol = doc->GetProtocol();
    {
        // Ctrl+D opens the dialog in add mode.
        bool addMode = false;
        // Cancels at once: this part only checks that the shortcut opens the dialog in add mode.
        const guitest::CModalHandler handler = HandleDialog<CDevSetDlg>([&](CDevSetDlg* dialog) {
            addMode = dialog->IsAddMode();
            dialog->CancelButton()->click();
        });
        Main()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Main()));
        // Refreshes the command enabling for the new project so that the Ctrl+D shortcut is live.
        Main()->UpdateCommands();
        QTest::keyClick(Main(), Qt::Key_D, Qt::ControlModifier);
        EXPECT_EQ(handler.Count(), 1);
        EXPECT_TRUE(addMode);
    }
    // A null device puts the dialog in add mode.
    CDevSetDlg dialog(doc, nullptr, Main());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("终端定义"));
    EXPECT_EQ(dialog.OkButton()->text(), QString::fromUtf8("添加"));
    EXPECT_EQ(dialog.CancelButton()->text(), QString::fromUtf8("结束"));
    CPropListCtrl* grid = dialog.Grid();
    Type(grid, "名称", QString::fromUtf8("一号"));
    // The add commits the device, marks the document once and refills the grid with defaults for
    // the next device.
    dialog.OkButton()->click();
    ASSERT_EQ(protocol->GetDeviceCount(), 1);
    EXPECT_STREQ(protocol->GetDevice(0)->GetName(), "一号");
    EXPECT_EQ(doc->GetModifiedCount(), 1);
    // The next device's defaults, again at address 1.
    EXPECT_EQ(Shown(grid, "名称"), QString::fromUtf8("设备"));
    EXPECT_EQ(Shown(grid, "地址"), "1");

    // Only the name changes; the address is still 1, held by the first device, so the commit is
    // refused.
    Type(grid, "名称", QString::fromUtf8("二号"));
    {
        guitest::CBoxAnswerer answer(QMessageBox::Ok);
        dialog.OkButton()->click();
        ASSERT_EQ(answer.Count(), 1);
        EXPECT_EQ(answer.Text(), QString::fromUtf8("提交设备错误，相同地址的设备已经存在"));
    }
    // A refusal keeps the dialog open and the typed name, so only the address needs correcting.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(protocol->GetDeviceCount(), 1);
    EXPECT_EQ(Shown(grid, "名称"), QString::fromUtf8("二号"));

    Type(grid, "地址", "2");
    dialog.OkButton()->click();
    ASSERT_EQ(protocol->GetDeviceCount(), 2);
    EXPECT_STREQ(protocol->GetDevice(1)->GetName(), "二号");
    EXPECT_EQ(protocol->GetDevice(1)->GetAddress(), 2);
    EXPECT_EQ(doc->GetModifiedCount(), 2);
    // Cancel ends the add-mode dialog without undoing what was added.
    dialog.CancelButton()->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(protocol->GetDeviceCount(), 2);
}

TEST_F(SetDlgTest, Zel101DevicesAddedInARowThenEditedInHexadecimalOnOkOnly)
{
    CVantrelDoc* doc = OpenProject("Zel101.dll", kProtocolMaster);
    ASSERT_NE(doc, nullptr);
    IProtocol* protocol = doc->GetProtocol();
    // The plug-in may start a project with devices already, so counts are taken relative to this.
    const int32_t before = protocol->GetDeviceCount();
    {
        CDevSetDlg dialog(doc, nullptr, Main());
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        const QString firstName = Shown(dialog.Grid(), "终端名称");
        // Each OK in add mode commits the current defaults, and the grid is refilled with a
        // different default name.
        dialog.OkButton()->click();
        // Fresh defaults for the next one, which the plug-in accepts as they are.
        EXPECT_NE(Shown(dialog.Grid(), "终端名称"), firstName);
        dialog.OkButton()->click();
        dialog.CancelButton()->click();
    }
    ASSERT_EQ(protocol->GetDeviceCount(), before + 2);
    // The first of the two devices added above.
    IDevice* device = protocol->GetDevice(before);
    const int32_t address = device->GetAddress();
    const std::string name = device->GetName();

    {
        // Edit mode: nothing is written before OK; "结束" drops the values typed.
        CDevSetDlg dialog(doc, device, Main());
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_EQ(dialog.OkButton()->text(), QString::fromUtf8("确定"));
        Type(dialog.Grid(), "终端名称", QString::fromUtf8("改名"));
        Type(dialog.Grid(), "链路地址", "77");
        // In edit mode the typed name and address are dropped by Cancel.
        dialog.CancelButton()->click();
    }
    EXPECT_EQ(device->GetAddress(), address);
    EXPECT_EQ(device->GetName(), name);

    // Clears the marks so the final check sees only the change made through OK below.
    doc->SetModifiedFlag(false);
    const guitest::CModalHandler handler = HandleDialog<CDevSetDlg>([&](CDevSetDlg* dialog) {
        dialog->HexBox()->click();
        // QString::arg gives lower-case digits, toUpper upper-cases the whole text, and the
        // replace turns the prefix back to lower case. Example: address 10 gives 0xa, then 0XA,
        // then 0xA.
        EXPECT_EQ(Shown(dialog->Grid(), "链路地址"), QString("0x%1").arg(address, 0, 16).toUpper().replace("0X", "0x"));
        Type(dialog->Grid(), "链路地址", "0x10");
        EXPECT_EQ(device->GetAddress(), address) << "written on OK only";
        dialog->OkButton()->click();
    });
    // EditDevice opens the dialog modally and the handler above answers it; after OK it returns
    // true.
    EXPECT_TRUE(CDevSetDlg::EditDevice(doc, device, Main()));
    EXPECT_EQ(handler.Count(), 1);
    EXPECT_EQ(device->GetAddress(), 16);
    // Lets the queued change report reach the document before its count is read.
    QApplication::processEvents();
    EXPECT_GT(doc->GetModifiedCount(), 0);
}

// Every port setting of both plug-ins refuses a number that is not a port, where it is
// typed: the box says why, the setting keeps its value, and a run listens on the port set
// before, not on the number wrapped to 16 bits.
TEST_F(SetDlgTest, PortNumbersOutsideThePortRangeAreRefusedWhereTypedAndNeverWrapped)
{
    struct TCase {
        const char* plugin;
        int32_t kind;
        const char* portType; // picked first, or none
        std::vector<const char*> rows;
        bool listens;
    };
    // Only slave, that is server, projects are started afterwards to check the port. The client
    // and UDP projects are checked in the dialog alone.
    const TCase cases[] = {
        {"Zel101.dll", kProtocolSlave, "Tcp服务端", {"端口号"}, true},
        {"Zel101.dll", kProtocolMaster, "TCP客户端", {"端口号"}, false},
        {"Zel101.dll", kProtocolMaster, "Udp", {"本地端口号", "远方端口号"}, false},
        {"Zel104.dll", kProtocolSlave, nullptr, {"端口号"}, true},
        {"Zel104.dll", kProtocolMaster, nullptr, {"端口号"}, false},
    };
    struct TBad {
        const char* typed;
        const char* reason;
    };
    // 99999 and 70000 are above 65535, and 0 is below 1. 4294967296 is 2^32, past any 32-bit
    // integer, and abc is no number.
    const TBad bad[] = {{"99999", "超出范围1-65535"}, {"70000", "超出范围1-65535"}, {"0", "超出范围1-65535"},
                        {"4294967296", "溢出"}, {"abc", "类型不匹配"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.plugin) + " " + std::to_string(c.kind) + " " + c.rows.front());
        CVantrelDoc* doc = OpenProject(c.plugin, c.kind);
        ASSERT_NE(doc, nullptr);
        // A port that is free at this moment, so that a started run can bind it.
        const int good = TestNet::FreeTcpPort();
        ASSERT_GT(good, 0);
        {
            CComSetDlg dialog(doc, true, Main());
            dialog.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            CPropListCtrl* grid = dialog.Grid();
            if (c.portType) {
                Type(grid, "端口类型", QString::fromUtf8(c.portType));
                // Picking the port type rebuilds the rows; the port rows of that type appear only
                // afterwards.
                ASSERT_TRUE(guitest::WaitFor([&] { return Row(grid, c.rows.front()) != nullptr; }));
            }
            for (const char* row : c.rows) {
                // The good value is set first, so that each refusal below can be seen to leave it
                // in place.
                Type(grid, row, QString::number(good));
                ASSERT_EQ(Shown(grid, row), QString::number(good));
                for (const TBad& b : bad) {
                    SCOPED_TRACE(b.typed);
                    // A new answerer for each bad value, so its count starts at 0 every time.
                    guitest::CBoxAnswerer answer(QMessageBox::Ok);
                    Type(grid, row, QString::fromUtf8(b.typed));
                    ASSERT_TRUE(guitest::WaitFor([&] { return answer.Count() == 1; }));
                    // The expected text is built by the grid's own formatter from the row, the
                    // typed text and the reason.
                    EXPECT_EQ(answer.Text(), CPropListCtrl::RefusedText(*Row(grid, row), QString::fromUtf8(b.typed),
                                                                        QString::fromUtf8(b.reason)));
                    EXPECT_EQ(Shown(grid, row), QString::number(good));
                }
            }
            dialog.OkButton()->click();
        }
        if (!c.listens)
            continue;
        EXPECT_TRUE(Main()->ExecuteCommand(kStart));
        ASSERT_TRUE(guitest::WaitFor([&] { return OwnListeningPorts().count(good) == 1; }));
        // The values a 16-bit wrap would give: 99999 % 65536 = 34463 and 70000 % 65536 = 4464.
        // Neither may be listening.
        for (int wrapped : {99999 % 65536, 70000 % 65536})
            EXPECT_EQ(OwnListeningPorts().count(wrapped), 0u) << wrapped;
        EXPECT_TRUE(Main()->ExecuteCommand(kStop));
    }
}

} // namespace
