// corvexa_screens: shows each window of the program on the X server and writes one PNG
// per scene into the folder given as the argument (default "screens"), for a person to
// look at. A scene whose window does not show fails the program; nothing is compared.
#include "host/app/dllcache.h"
#include "host/app/vantreldoc.h"
#include "host/dialogs/aboutdlg.h"
#include "host/dialogs/exportdlg.h"
#include "host/dialogs/gopagedlg.h"
#include "host/dialogs/inportdlg.h"
#include "host/pointtable/pointtable.h"
#include "framework/info.h"
#include "host/widgets/propgrid.h"
#include "tests/common/fakeprotocol.h"
#include "host/dialogs/newtestdlg.h"
#include "host/shell/mainframe.h"
#include "host/shell/vantrelapp.h"
#include "host/sink/callback.h"
#include "host/views/outputwnd.h"
#include "host/views/vantrelframe.h"
#include "host/views/framedetailbar.h"
#include "host/views/framelistbar.h"
#include "host/models/framelistmodel.h"
#include "host/views/vantrelview.h"
#include "host/widgets/tabgrouparea.h"
#include "host/widgets/treectrlex.h"
#include "host/widgets/windowlistdlg.h"
#include "tests/gui/hostfake.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <cstdio>
#include <functional>

namespace {

void Settle(int ms = 150)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool WaitShown(QWidget* widget)
{
    QElapsedTimer timer;
    timer.start();
    while (!(widget->isVisible() && widget->windowHandle() && widget->windowHandle()->isExposed())) {
        if (timer.elapsed() > 5000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    Settle();
    return true;
}

class TScreens {
public:
    explicit TScreens(QString folder) : m_folder(std::move(folder)) { QDir().mkpath(m_folder); }

    // Grabs a shown window (with its frame's contents) into <folder>/<name>.png.
    void Shot(const QString& name, QWidget* window)
    {
        if (!window || !WaitShown(window)) {
            Fail(name, "window did not show");
            return;
        }
        const QPixmap pixmap = window->grab();
        Save(name, pixmap);
    }

    // Grabs the part of the screen under a window and its popups.
    void ScreenShot(const QString& name, QWidget* window, const QRect& area)
    {
        if (!window || !WaitShown(window)) {
            Fail(name, "window did not show");
            return;
        }
        Save(name, QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(),
                                                                 area.height()));
    }

    int Failures() const { return m_failures; }

private:
    void Save(const QString& name, const QPixmap& pixmap)
    {
        const QString path = m_folder + QLatin1Char('/') + name + QStringLiteral(".png");
        if (pixmap.isNull() || !pixmap.save(path))
            Fail(name, "could not be saved");
        else
            std::printf("%s\n", qPrintable(path));
    }

    void Fail(const QString& name, const char* why)
    {
        std::fprintf(stderr, "scene %s: %s\n", qPrintable(name), why);
        ++m_failures;
    }

    QString m_folder;
    int m_failures = 0;
};

} // namespace

int main(int argc, char** argv)
{
    CVantrelApp app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screens");
    if (!app.InitInstance())
        return 1;
    TScreens screens(folder);
    CMainFrame* frame = app.MainFrame();
    frame->setGeometry(60, 40, 1280, 800);
    frame->show();
    screens.Shot("main_window_empty", frame);

    frame->ExecuteCommand(118);
    screens.ScreenShot("main_window_menu", frame, frame->frameGeometry());
    frame->MainMenu()->close();

    {
        CNewTestDlg dialog(frame, QStringLiteral("主站模拟"), QString::fromStdString(GetPluginFolder()),
                           CVantrelApp::GetDefaultProjectFolder());
        dialog.show();
        screens.Shot("new_project_dialog", &dialog);
    }
    {
        CAboutDlg about(frame);
        about.show();
        screens.Shot("about_dialog", &about);
    }
    {
        // The property grid over a communication tree, hexadecimal display on.
        fakeproto::CFakeProtocol protocol;
        IParam* tree = protocol.CreateParam();
        CParamListCtrl grid(nullptr);
        grid.resize(420, 360);
        grid.SetNameColumnWidth(200);
        grid.AddParamTree(tree, nullptr);
        grid.SetHexDisplay(true);
        grid.show();
        screens.Shot("property_grid", &grid);
        grid.RemoveAll();
        grid.ClearRoots();
        tree->Release();
    }

    // Projects are made through the new-project command, the dialog answered here.
    auto newProject = [frame](int command, const QString& name, const QString& protocol) {
        auto* timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, name, protocol] {
            auto* dialog = qobject_cast<CNewTestDlg*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            timer->stop();
            timer->deleteLater();
            dialog->NameEdit()->setText(name);
            dialog->ProtocolCombo()->setCurrentText(protocol);
            dialog->OkButton()->click();
        });
        timer->start();
        frame->ExecuteCommand(command);
        return qobject_cast<CVantrelFrame*>(frame->ActiveChild());
    };
    CVantrelFrame* master = newProject(57600, QStringLiteral("主站101"), QStringLiteral("Zel101"));
    newProject(33093, QStringLiteral("子站101"), QStringLiteral("Zel101"));
    newProject(33154, QStringLiteral("监听101"), QStringLiteral("Zel101"));
    if (!master || !master->Document()) {
        std::fprintf(stderr, "scene projects: the IEC 101 plug-in did not load\n");
        return 1;
    }
    frame->TabArea()->NewGroup(frame->ActiveChild(), false);
    frame->TabArea()->ActivatePage(master);
    screens.Shot("zel101_projects_two_tab_groups", frame);

    // The menu's test commands, enabled for the active project.
    frame->UpdateCommands();
    frame->ExecuteCommand(118);
    Settle();
    QMenu* menu = frame->MainMenu();
    menu->setActiveAction(menu->actions().at(1));
    QTest::keyClick(menu, Qt::Key_Right);
    screens.ScreenShot("main_window_menu_test_commands", frame, frame->frameGeometry());
    menu->close();
    {
        CWindowListDlg list(frame, frame->TabArea());
        list.show();
        screens.Shot("window_list", &list);
    }

    CVantrelFrame* fake = newProject(57600, QStringLiteral("脚本"), QStringLiteral("HostFake"));
    if (!fake || !fake->Document()) {
        std::fprintf(stderr, "scene output: the scripted plug-in did not load\n");
        return 1;
    }
    // A short run of the scripted plug-in, then more lines than the page shows.
    guitest::ScriptHostFake(fake->Document()->GetProtocol(), 60, 1);
    frame->ExecuteCommand(33085);
    CallBack* sink = fake->Document()->GetCallBack();
    QElapsedTimer run;
    run.start();
    while (sink->GetOutputCount() < 2 && run.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    frame->ExecuteCommand(33087);
    for (int i = 0; i < 40; ++i) {
        OutputRecord record;
        const QByteArray text = QStringLiteral("输出行 %1: 链路状态正常，收到确认帧").arg(i).toUtf8();
        record.m_text = ShardBufNode(text.constData());
        sink->OnOutput(&record);
    }
    fake->View()->Tabs()->setCurrentWidget(fake->View()->Output());
    Settle(300);
    frame->UpdateCommands();
    screens.Shot("fake_project_output", frame);

    // The channel data page of the same run: marked and hand-sent frames added, one frame
    // selected with a node of its description marking its bytes.
    for (int32_t flags : {0x100, 0x200}) {
        const uint8_t bytes[] = {0x68, 0x04, 0x07, 0x00, 0x00, 0x00, 0x43, 0x00};
        CDataNode record(CTimeVal(), bytes, sizeof bytes, flags == 0x100 ? kUplink : kDownlink);
        record.m_flags = flags;
        sink->OnCommData(&record);
    }
    CFrameListBar* frames = fake->View()->FrameList();
    fake->View()->Tabs()->setCurrentWidget(frames);
    Settle(300);
    frames->SelectItem(frames->List()->Model()->ItemCount() - 1);
    QTreeWidget* tree = frames->DetailBar()->Tree();
    const auto nodes = tree->findItems(QStringLiteral("数据 6-7"), Qt::MatchExactly | Qt::MatchRecursive);
    if (!nodes.isEmpty())
        tree->setCurrentItem(nodes.front());
    Settle(300);
    screens.Shot("frames_page_fake_run", frame);

    {
        CGoPageDlg goPage(3, 1, frame);
        goPage.show();
        screens.Shot("go_to_page_dialog", &goPage);
    }

    // The point-table dialogs over a workbook written by our own export.
    {
        fakeproto::CFakeProtocol table;
        auto* device = static_cast<fakeproto::CFakeDevice*>(table.NewDevice());
        device->SetName("1号终端");
        table.CommitNewDevice();
        device = static_cast<fakeproto::CFakeDevice*>(table.GetDevice(0));
        const char* const names[] = {"进线A相电流", "进线B相电流", "母线电压", "有功功率", "无功功率", "功率因数"};
        for (int32_t n = 0; n < 6; ++n) {
            IInfo* point = device->m_yc.GetOrCreateInfo(n + 1);
            point->SetName(names[n]);
            const Variant coefficient = Variant::FromR8(n % 2 == 0 ? 0.01 : 1.5);
            point->SetProperty(kPropCoefficient, &coefficient);
        }
        const QString book = folder + QStringLiteral("/points.xlsx");
        std::string error;
        PointTable::Export(book.toStdString(), &table, kInfoYc, error);

        CInportDlg import(fake->Document(), 0, frame);
        import.show();
        import.BrowseTo(book);
        import.SheetCombo()->setCurrentIndex(0);
        screens.Shot("import_points_telemetry", &import);

        CInportDlg headerRow(fake->Document()->GetProtocol()->GetDevice(0), kInfoYx, frame);
        headerRow.show();
        headerRow.BrowseTo(book);
        headerRow.SheetCombo()->setCurrentIndex(0);
        screens.Shot("import_points_telesignal_fixed", &headerRow);
        QFile::remove(book);

        CExportDlg exportDialog(fake->Document(), CVantrelApp::GetDefaultProjectFolder(), frame);
        exportDialog.FileNameEdit()->setText(QStringLiteral("点表"));
        exportDialog.show();
        screens.Shot("export_points", &exportDialog);
    }

    // The print preview of that page, shot once it shows.
    QTimer::singleShot(800, [&screens] {
        QWidget* preview = QApplication::activeModalWidget();
        if (!preview)
            return;
        screens.Shot("frames_print_preview", preview);
        preview->close();
    });
    frames->PreviewAction()->trigger();
    return screens.Failures() == 0 ? 0 : 1;
}
