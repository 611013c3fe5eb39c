// corvexa_screens: shows each window of the program on the X server and writes one PNG
// per scene into the folder given as the argument (default "screens"), for a person to
// look at. A scene whose window does not show fails the program; nothing is compared.
// The scenes come in groups that shards of the program shoot side by side.
#include "host/app/dllcache.h"
#include "host/app/vantreldoc.h"
#include "host/dialogs/aboutdlg.h"
#include "host/dialogs/cmdeditdlg.h"
#include "host/dialogs/cmdparamdlg.h"
#include "host/dialogs/statdlgs.h"
#include "host/dialogs/commdatadlg.h"
#include "host/dialogs/framefilterdlg.h"
#include "host/dialogs/framefinddlg.h"
#include "host/dialogs/exportdlg.h"
#include "host/dialogs/gopagedlg.h"
#include "host/dialogs/inportdlg.h"
#include "host/pointtable/pointtable.h"
#include "framework/info.h"
#include "framework/texts.h"
#include "host/widgets/propgrid.h"
#include "tests/common/fakeprotocol.h"
#include "host/dialogs/comsetdlg.h"
#include "host/dialogs/devsetdlg.h"
#include "host/dialogs/newtestdlg.h"
#include "host/shell/mainframe.h"
#include "host/shell/vantrelapp.h"
#include "host/sink/callback.h"
#include "host/store/compoundfile.h"
#include "host/store/recordpage.h"
#include "host/views/outputwnd.h"
#include "host/views/vantrelframe.h"
#include "host/views/framedetailbar.h"
#include "host/views/framelistbar.h"
#include "host/views/inputdlg.h"
#include "host/widgets/hexeditctrl.h"
#include "host/widgets/iconmenu.h"
#include "host/views/frametools.h"
#include "host/models/framelistmodel.h"
#include "host/views/vantrelview.h"
#include "host/widgets/paramtreectrl.h"
#include "host/dialogs/pointdlgs.h"
#include "host/dialogs/ycdlgs.h"
#include "host/views/eventinfownd.h"
#include "host/views/explorerbar.h"
#include "host/views/infownd.h"
#include "host/widgets/tabgrouparea.h"
#include "host/widgets/treectrlex.h"
#include "host/widgets/windowlistdlg.h"
#include "tests/filter/filterfakes.h"
#include "tests/gui/hostfake.h"
#include "tests/common/freeport.h"
#include "tests/common/zel101loopback.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QCheckBox>
#include <QToolButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QMessageBox>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QWindow>

#include <cstdio>
#include <functional>
#include <type_traits>

namespace {

// Runs the event loop for a fixed time whether or not events arrive, in slices of at most 20 ms,
// so that timers, layouts and repaints queued by the previous step have run before a grab. The
// default wait is 150 ms.
void Settle(int ms = 150)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Returns false after about 5 seconds if the window never becomes exposed. On success it settles
// once more so that the first paint after mapping has finished before the caller grabs.
bool WaitShown(QWidget* widget)
{
    QElapsedTimer timer;
    timer.start();
    // All three tests are needed. isVisible turns true as soon as show() is called, the native
    // handle may still be null then, and isExposed only turns true once the window system has
    // mapped the window.
    while (!(widget->isVisible() && widget->windowHandle() && widget->windowHandle()->isExposed())) {
        if (timer.elapsed() > 5000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    Settle();
    return true;
}

// Collects shots into one folder and counts the scenes that failed. A failure is printed and
// counted but never stops the run; main turns the count into the exit code at the end.
class TScreens {
public:
    // mkpath also creates missing parents. Its result is not checked, so a folder that cannot be
    // made shows up later as every save failing.
    explicit TScreens(QString folder) : m_folder(std::move(folder)) { QDir().mkpath(m_folder); }

    // Grabs a shown window (with its frame's contents) into <folder>/<name>.png.
    void Shot(const QString& name, QWidget* window)
    {
        // A null window is counted as a failure of that scene instead of being dereferenced.
        if (!window || !WaitShown(window)) {
            Fail(name, "window did not show");
            return;
        }
        // grab() renders the widget's own contents only. Popup menus are separate windows and do
        // not appear, which is why ScreenShot exists for scenes with menus.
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
        // Window id 0 grabs the screen itself. The area is in global screen coordinates, such as a
        // frameGeometry(), and anything lying over that area at that moment is included.
        Save(name, QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(),
                                                                 area.height()));
    }

    int Failures() const { return m_failures; }

private:
    // Writes <folder>/<name>.png, overwriting a file of the same name. The path of each saved shot
    // is printed on stdout, one per line; a null pixmap or a failed save counts as a failure
    // instead.
    void Save(const QString& name, const QPixmap& pixmap)
    {
        const QString path = m_folder + QLatin1Char('/') + name + QStringLiteral(".png");
        if (pixmap.isNull() || !pixmap.save(path))
            Fail(name, "could not be saved");
        else
            std::printf("%s\n", qPrintable(path));
    }

    // Reports on stderr as "scene <name>: <why>" and adds one to the count main returns on.
    void Fail(const QString& name, const char* why)
    {
        std::fprintf(stderr, "scene %s: %s\n", qPrintable(name), why);
        ++m_failures;
    }

    QString m_folder;
    // Number of scenes that did not show or could not be saved; main exits with 1 when it is above
    // zero.
    int m_failures = 0;
};

// The groups of scenes, each shot in one run of the program. A run shoots all of them or,
// as one of several shards (GoogleTest's sharding variables GTEST_TOTAL_SHARDS and
// GTEST_SHARD_INDEX), the groups whose number leaves its index when divided by the count
// of shards. Each group makes the projects it shows itself.
enum TSceneGroup {
    // The values run from 0 to 5 in this order and TShard::Takes divides them as plain numbers, so
    // inserting or reordering a group changes which shard shoots which groups.
    kSceneWindows,     // the main window, its menu and the dialogs without a project
    kSceneRun101,      // the IEC 101 projects, a run of master and slave, the frame dialogs
    kSceneTelemetry,   // the slave's telemetry page and dialogs
    kSceneTelesignals, // the slave's telesignal and telecontrol pages and dialogs
    kSceneCommands,    // manual sender, tab groups, window list, the master's events and commands
    kSceneScripted,    // the scripted plug-in's project, the point tables, the print preview
};

// qEnvironmentVariableIntValue gives 0 for an unset or non-numeric variable. That makes total 0
// and leaves the defaults of one shard with index 0, which takes every group. An index outside
// 0..total-1 is ignored the same way.
class TShard {
public:
    TShard()
    {
        const int total = qEnvironmentVariableIntValue("GTEST_TOTAL_SHARDS");
        const int index = qEnvironmentVariableIntValue("GTEST_SHARD_INDEX");
        if (total > 0 && index >= 0 && index < total) {
            m_total = total;
            m_index = index;
        }
    }
    // For example, with 4 shards, index 1 takes group 1 (kSceneRun101) and group 5
    // (kSceneScripted), since 1 % 4 and 5 % 4 are both 1.
    bool Takes(TSceneGroup group) const { return int(group) % m_total == m_index; }

private:
    int m_total = 1;
    int m_index = 0;
};

} // namespace

// The groups run in enum order, and later groups reuse what earlier ones in the same run made: the
// IEC 101 projects and the slave's point tables. A shard that skips a group makes them itself when
// it first needs them.
int main(int argc, char** argv)
{
    CVantrelApp app(argc, argv);
    // A relative folder is taken from the working directory. The point-table scene also writes its
    // workbook there for a while.
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screens");
    // If the application cannot start, the program exits with 1 before any shot is taken.
    if (!app.InitInstance())
        return 1;
    TScreens screens(folder);
    CMainFrame* frame = app.MainFrame();
    // A fixed position and size keep every frame shot at 1280 by 800 from one run to the next.
    frame->setGeometry(60, 40, 1280, 800);
    frame->show();
    const TShard shard;
    if (shard.Takes(kSceneWindows)) {
        screens.Shot("main_window_empty", frame);

        // The menu is shot from the screen because it is a popup window. It is closed right after,
        // so it does not cover the scenes that follow.
        frame->ExecuteCommand(118);
        screens.ScreenShot("main_window_menu", frame, frame->frameGeometry());
        frame->MainMenu()->close();

        {
            // Each dialog lives in its own block and is shown modeless with show() instead of
            // exec(), so the program keeps control and the dialog is destroyed before the next
            // scene.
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
            // The grid reads this parameter tree. It is emptied with RemoveAll and ClearRoots at
            // the end of the block before the tree is released.
            IParam* tree = protocol.CreateParam();
            // With no parent the grid is a top-level window of its own, sized here and shot by
            // itself.
            CParamListCtrl grid(nullptr);
            grid.resize(420, 360);
            grid.SetNameColumnWidth(200);
            grid.AddParamTree(tree, nullptr);
            grid.SetHexDisplay(true);
            grid.show();
            screens.Shot("property_grid", &grid);
            // A refused entry: the row keeps its value and a box says why.
            std::function<CGridProp*(const std::vector<std::unique_ptr<CGridProp>>&)> number =
                [&](const std::vector<std::unique_ptr<CGridProp>>& rows) -> CGridProp* {
                // Depth-first search: each row is checked, then its sub-items, and the first
                // CNumEditProp found is returned, or nullptr when there is none. The search is
                // held in a std::function so the lambda can call itself by name.
                for (const auto& row : rows) {
                    if (dynamic_cast<CNumEditProp*>(row.get()))
                        return row.get();
                    if (CGridProp* found = number(row->GetSubItems()))
                        return found;
                }
                return nullptr;
            };
            // When the tree has no numeric row, the refused-entry scene is skipped without
            // counting a failure.
            if (CGridProp* row = number(grid.GetProperties())) {
                // The timer is started before CommitText, so it keeps ticking inside any event
                // loop a message box runs. Every 10 ms it checks whether a QMessageBox is the
                // active modal widget.
                QTimer timer;
                timer.setInterval(10);
                QObject::connect(&timer, &QTimer::timeout, [&] {
                    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                        // The timer is stopped first, so the ticks that fire while Shot waits and
                        // settles do not shoot the same box again.
                        timer.stop();
                        screens.Shot("property_grid_refused_entry", box);
                        // Clicking Ok closes the box, which lets CommitText return.
                        box->button(QMessageBox::Ok)->click();
                    }
                });
                timer.start();
                // The scene relies on this eleven-digit value being refused by the numeric row.
                grid.CommitText(row, QStringLiteral("99999999999"));
                // Keeps the loop turning after CommitText returns, until a tick has found, shot
                // and dismissed the box.
                while (timer.isActive())
                    QApplication::processEvents(QEventLoop::AllEvents, 20);
            }
            // The grid is emptied before the tree it was filled from is released.
            grid.RemoveAll();
            grid.ClearRoots();
            tree->Release();
        }
    }

    // Projects are made through the new-project command, the dialogs answered here; the
    // communication set-up of a new project is shot when a name is given for it.
    auto newProject = [frame, &screens](int command, const QString& name, const QString& protocol,
                                        const QString& comSetShot = {}) {
        // ExecuteCommand runs the new-project dialogs modally, so they are answered from this
        // timer. Each tick handles whatever dialog is modal at that moment: it fills in and
        // accepts the new-project dialog, optionally shoots and then cancels the communication
        // set-up, and cancels the device set-up.
        QTimer timer;
        timer.setInterval(10);
        // Shot and button clicks process events themselves, so the timer can fire again inside a
        // running tick. This flag makes that nested tick return instead of answering the same
        // dialog a second time.
        bool busy = false;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (busy)
                return;
            busy = true;
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* dialog = qobject_cast<CNewTestDlg*>(modal)) {
                dialog->NameEdit()->setText(name);
                dialog->ProtocolCombo()->setCurrentText(protocol);
                dialog->OkButton()->click();
            } else if (auto* comSet = qobject_cast<CComSetDlg*>(modal)) {
                // An empty shot name means the set-up dialog is only cancelled, not shot.
                if (!comSetShot.isEmpty())
                    screens.Shot(comSetShot, comSet);
                comSet->CancelButton()->click();
            } else if (auto* devSet = qobject_cast<CDevSetDlg*>(modal)) {
                devSet->CancelButton()->click();
            }
            busy = false;
        });
        // The timer is local, so it stops answering dialogs when the lambda returns after the
        // command.
        timer.start();
        frame->ExecuteCommand(command);
        // Yields nullptr when no child is active or the active child is not a CVantrelFrame, for
        // instance when the protocol's plug-in failed to load.
        return qobject_cast<CVantrelFrame*>(frame->ActiveChild());
    };
    // The IEC 101 projects, each made by the first group that shows it; the group of the
    // run shoots their communication set-ups.
    struct TProject101 {
        // The command passed to ExecuteCommand to start the new-project dialog for this project.
        int command;
        const char* name;
        const char* comSetShot;
        // Set before the project is made, so a failed attempt is not retried by a later group;
        // frame then stays nullptr.
        bool made = false;
        CVantrelFrame* frame = nullptr;
    };
    // The slave has no set-up shot name, so its communication set-up is cancelled without a shot.
    TProject101 master101{57600, "主站101", "comset_zel101_master_serial"};
    TProject101 slave101{33093, "子站101", nullptr};
    TProject101 monitor101{33154, "监听101", "comset_zel101_monitor"};
    // Makes each project at most once per run. Later calls only re-check the frame and its
    // document, and print the load message again when either is missing.
    const auto project101 = [&](TProject101& project) -> CVantrelFrame* {
        if (!project.made) {
            project.made = true;
            // A shard that does not take kSceneRun101 still makes the projects it needs but passes
            // no shot name, so set-up shots come only from the group that owns them.
            const bool shoot = project.comSetShot != nullptr && shard.Takes(kSceneRun101);
            project.frame = newProject(project.command, QString::fromUtf8(project.name), QStringLiteral("Zel101"),
                                       shoot ? QString::fromUtf8(project.comSetShot) : QString());
        }
        if (project.frame && project.frame->Document())
            return project.frame;
        std::fprintf(stderr, "scene projects: the IEC 101 plug-in did not load\n");
        return nullptr;
    };
    CVantrelFrame* master = nullptr;
    CVantrelFrame* slave = nullptr;
    // The three IEC 101 projects, side by side: whether the master's is there.
    const auto projects101 = [&] {
        master = project101(master101);
        slave = project101(slave101);
        project101(monitor101);
        return master != nullptr;
    };
    // Without the master the run exits with 1 at once, skipping all later groups.
    if (shard.Takes(kSceneRun101)) {
        if (!projects101())
            return 1;
        // The channel data page of the IEC 101 master after a short run against the slave over
        // loopback: a frame with user data selected, its tree expanded and the node of its
        // ASDU marking those bytes.
        if (slave && slave->Document()) {
            CVantrelDoc* masterDoc = master->Document();
            CVantrelDoc* slaveDoc = slave->Document();
            // The slave listens as TCP server and the master connects as client on the same free
            // port. Configure returns an error text, and the two texts are concatenated.
            const int port = TestNet::FreeTcpPort();
            const std::string failed = zel101loopback::Configure(slaveDoc->GetProtocol(), zel101loopback::kTcpServer, port)
                + zel101loopback::Configure(masterDoc->GetProtocol(), zel101loopback::kTcpClient, port);
            // A failed configuration is only reported; the run and the shot still go ahead.
            if (!failed.empty())
                std::fprintf(stderr, "scene IEC 101 run: %s\n", failed.c_str());
            // The slave is started first, so its server is listening when the master connects.
            slaveDoc->RunCommand(kCmdStart);
            masterDoc->RunCommand(kCmdStart);
            CallBack* masterSink = masterDoc->GetCallBack();
            // A user-data frame of the run: row and length; -1 while there is none.
            auto userData = [masterSink](int& row, int& length) {
                CDataNode record;
                for (row = 0; masterSink->GetFrame(0, row, record); ++row)
                    if (record.GetLength() > 9 && record.GetAt(0) == 0x68) {
                        length = int(record.GetLength());
                        return true;
                    }
                row = -1;
                return false;
            };
            int row = -1;
            int length = 0;
            QElapsedTimer waited;
            waited.start();
            // Waits until page 0 holds at least 40 frames and a user-data frame is found, or until
            // 20 seconds pass. Because of the short-circuit, userData only scans once the count
            // has reached 40.
            while ((masterSink->GetPageFrameCount(0) < 40 || !userData(row, length)) && waited.elapsed() < 20000)
                QApplication::processEvents(QEventLoop::AllEvents, 20);
            // Both sides are stopped before the shot, so the frame list no longer grows under the
            // selection.
            masterDoc->RunCommand(kCmdStop);
            slaveDoc->RunCommand(kCmdStop);
            frame->TabArea()->ActivatePage(master);
            CFrameListBar* page = master->View()->FrameList();
            master->View()->Tabs()->setCurrentWidget(page);
            // Lets the tab change finish and the list catch up with the frames received before a
            // row is selected.
            Settle(300);
            page->SelectItem(row);
            QTreeWidget* detail = page->DetailBar()->Tree();
            // Clears the current item, so the only current node is the one chosen below, if any
            // matches.
            detail->setCurrentItem(nullptr);
            page->DetailBar()->ExpandAll();
            // Looks for the node covering offset 7 over length - 9 bytes. For a 20-byte frame that
            // is offset 7 with span 11. Items without a parameter node keep offset 0 and can never
            // match.
            for (QTreeWidgetItemIterator it(detail); *it; ++it) {
                int32_t offset = 0;
                int32_t span = 0;
                if (IParam* node = CFrameDetailBar::NodeOf(*it))
                    node->GetSpan(&offset, &span);
                if (offset == 7 && span == length - 9) {
                    detail->setCurrentItem(*it);
                    break;
                }
            }
            Settle(300);
            screens.Shot("frames_page_zel101_run", frame);
        }

        {
            // "终端定义" of the 101 master: adding a device, then editing it in hexadecimal.
            CVantrelDoc* doc = master->Document();
            // A null device opens the dialog in add mode. Ok is clicked before it closes, and then
            // the edit dialog opens on device 0 of the same protocol.
            CDevSetDlg add(doc, nullptr, frame);
            add.show();
            screens.Shot("devset_add_mode", &add);
            add.OkButton()->click();
            add.close();
            CDevSetDlg edit(doc, doc->GetProtocol()->GetDevice(0), frame);
            // The hexadecimal box is checked before show(), so the first paint is already in hex.
            edit.HexBox()->setChecked(true);
            edit.show();
            screens.Shot("devset_edit_mode_hex", &edit);
            edit.close();
        }
        // The filter, find, export, import and playback dialogs over the IEC 101 master's run.
        {
            CallBack* masterSink = master->Document()->GetCallBack();
            CFrameListBar* masterFrames = master->View()->FrameList();
            CFrameTools* tools = masterFrames->Tools();
            // Builds a frame with filtertest::Ft12 and a one-byte payload, marks type 100 as
            // downlink and every other type as uplink, attaches the summary text, and passes it
            // through the master's sink as received data.
            const auto feed101 = [masterSink](uint8_t type, uint8_t cause, uint8_t object, const char* summary) {
                const std::vector<uint8_t> bytes = filtertest::Ft12(type, cause, object, {0x01});
                CDataNode record(CTimeVal(), bytes.data(), uint32_t(bytes.size()), type == 100 ? kDownlink : kUplink);
                record.SetText(ShardBufNode(summary));
                masterSink->OnCommData(&record);
            };
            tools->ShowFilter();
            CFrameFilterDlg* filter = tools->FilterDlg();
            // The expression is applied before the frames are fed, and Refresh is called after
            // feeding, so the dialog lists matches among the new frames.
            filter->ExpressionEdit()->setText(QStringLiteral("101asdu.type == 1 && 101asdu.cause == 3"));
            filter->Apply();
            // Feeds 24 frames. For i = 0, 3, 6 and 9 the type-1 frame carries cause 20. The other
            // eight type-1 frames carry cause 3, so only those eight satisfy the expression.
            for (int i = 0; i < 12; ++i) {
                feed101(100, 6, 0, "总召唤");
                feed101(1, uint8_t(i % 3 == 0 ? 20 : 3), uint8_t(i + 1), "单点信息");
            }
            filter->Refresh();
            screens.Shot("filter_dialog_matches", filter);
            {
                // Built over the filter dialog's filter. The first tree item whose text starts
                // with "type" is selected, and the second relation is chosen.
                CFrameFilterExprDlg builder(filter->Filter(), frame);
                builder.show();
                const auto nodes = builder.Tree()->findItems(QStringLiteral("type"), Qt::MatchStartsWith | Qt::MatchRecursive);
                if (!nodes.isEmpty())
                    builder.Tree()->setCurrentItem(nodes.front());
                builder.Relation()->setCurrentIndex(1);
                screens.Shot("filter_expression_builder", &builder);
            }
            // The filter is stopped before its dialog closes.
            filter->Stop();
            filter->close();

            tools->ShowFind();
            CFrameFindDlg* find = tools->FindDlg();
            // Searches summaries for the text set here. The type-1 frames fed above carry a
            // summary that begins with it.
            find->SummaryCheck()->setChecked(true);
            find->SummaryBox()->setEditText(QStringLiteral("单点"));
            find->Find();
            screens.Shot("find_dialog_hits", find);
            find->close();

            // The directory and every file in it are removed when this block ends, including the
            // exported text and the record files written below.
            QTemporaryDir exchange;
            const QString exported = exchange.path() + QStringLiteral("/frames.txt");
            {
                CCommDataExportDlg exportDlg(masterSink, frame);
                exportDlg.PagesChoice()->setChecked(true);
                exportDlg.show();
                screens.Shot("export_dialog", &exportDlg);
                std::string error;
                // Writes the frames in the range chosen in the dialog. The error text is ignored;
                // the import dialog below opens the written file.
                ExportFrames(*masterSink, exportDlg.Range(), exported.toStdString(), error);
            }
            {
                CCommDataInportDlg importDlg(masterSink, master->Document()->GetProtocol(), frame);
                importDlg.OpenFile(exported);
                importDlg.show();
                screens.Shot("import_dialog_file_preview", &importDlg);
            }
            {
                // Offers the master's own record file with a range chosen.
                CHistoryFilmDlg playback(masterSink, master->Document()->GetProtocol(), exchange.path(), frame);
                playback.FileName()->setText(QString::fromStdString(masterSink->GetRecordFilePath()));
                playback.RangeChoice()->setChecked(true);
                playback.show();
                screens.Shot("playback_dialog", &playback);
            }
            // Playback with a box: of a record file the slave project's run holds, and of one
            // whose Page-1 is missing, played around the gap.
            const auto playWithBox = [&](const QString& name, const std::string& path) {
                CHistoryFilmDlg playback(masterSink, master->Document()->GetProtocol(), exchange.path(), frame);
                playback.FileName()->setText(QString::fromStdString(path));
                playback.show();
                QTimer timer;
                timer.setInterval(10);
                QObject::connect(&timer, &QTimer::timeout, [&] {
                    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                        timer.stop();
                        screens.Shot(name, box);
                        box->button(QMessageBox::Ok)->click();
                    }
                });
                timer.start();
                playback.accept();
            };
            // Only when the slave project exists; its sink names the record file its run holds.
            if (slave && slave->Document())
                playWithBox("playback_held_record_file", slave->Document()->GetCallBack()->GetRecordFilePath());
            // A record file of one-frame pages under the stream names given.
            const auto writePages = [&](const std::string& name, const std::vector<std::u16string>& streams) {
                const std::string path = exchange.path().toStdString() + "/" + name;
                CCompoundFile file;
                file.Create(path);
                const uint32_t storage = file.CreateStorage(file.Root(), u"PageStore");
                for (size_t k = 0; k < streams.size(); ++k) {
                    const std::vector<uint8_t> bytes = filtertest::Ft12(1, 3, uint16_t(k + 1), {0x01});
                    std::string page;
                    CRecordPage::Encode({CDataNode(CTimeVal(), bytes.data(), uint32_t(bytes.size()), kUplink)}, page);
                    file.WriteStream(storage, streams[k], page);
                }
                return path;
            };
            // Page-1 is absent between Page-0 and Page-2.
            playWithBox("playback_pages_unreadable", writePages("gap.data", {u"Page-0", u"Page-2"}));
            // And of one whose second page's name is damaged: the pages lost cannot be counted.
            playWithBox("playback_file_damaged", writePages("damaged.data", {u"Page-0", u"Page-r"}));
        }
        // The four statistics dialogs of the master, over events raised on the first points of
        // its first device and the bytes of the run above.
        if (IProtocol* protocol = master->Document()->GetProtocol(); protocol && protocol->GetDeviceCount() > 0) {
            CVantrelDoc* doc = master->Document();
            IDevice* device = protocol->GetDevice(0);
            struct TRaised {
                int32_t kind;
                int32_t index;
                int32_t category;
                const char* text;
                int times;
            };
            // Each entry names the point table, the point's index, the event category, the event
            // text and how many times the event is raised. For example, the first telesignal point
            // gets seven change events and three SOE events.
            const TRaised raised[] = {
                {kInfoYx, 0, kEventYxChange, FwText::kYxClose, 7},  {kInfoYx, 0, kEventSoe, "SOE[10:00:00.000]合", 3},
                {kInfoYx, 2, kEventYxChange, FwText::kYxOpen, 2},   {kInfoYc, 1, kEventYcAlarm, FwText::kYcOverUpper, 4},
                {kInfoYc, 1, kEventYcAlarm, FwText::kYcSudden, 1},  {kInfoYc, 3, kEventYcAlarm, FwText::kYcUnderLower, 2},
                {kInfoYk, 0, kEventYkSelect, FwText::kYkSelectClose, 2}, {kInfoYk, 0, kEventYkExecute, FwText::kYkExecuteClose, 2},
                {kInfoYk, 1, kEventYkSelect, FwText::kYkSelectOpen, 1},
            };
            for (const TRaised& entry : raised) {
                IInfoMgr* manager = device->GetInfoMgr(entry.kind);
                IInfo* point = manager ? manager->GetInfo(entry.index) : nullptr;
                // Entries whose table or point does not exist are skipped.
                if (!point)
                    continue;
                EventRecord record(point->GetAddress(), entry.category);
                record.m_text = ShardBufNode(entry.text);
                for (int i = 0; i < entry.times; ++i)
                    doc->GetCallBack()->OnEvent(&record);
            }
            // The null pointer only carries the dialog type; each dialog is built from the
            // document and the frame, shown, shot, and destroyed when the lambda returns.
            auto shoot = [&](auto* tag, const char* name) {
                using TDialog = std::remove_pointer_t<decltype(tag)>;
                TDialog dialog(doc, frame);
                dialog.show();
                screens.Shot(name, &dialog);
            };
            shoot(static_cast<CStatChannelDlg*>(nullptr), "statistics_channel");
            shoot(static_cast<CStatYXDlg*>(nullptr), "statistics_telesignal");
            shoot(static_cast<CStatYCDlg*>(nullptr), "statistics_telemetry");
            shoot(static_cast<CStatYKDlg*>(nullptr), "statistics_telecontrol");
        }
    }
    // The slave's device with its point tables, made once: a gap after point 34 of the
    // telemetry and telesignal tables shows red, and every third telesignal is on.
    IDevice* slaveDevice = nullptr;
    // The result is cached in slaveDevice, so the tables are filled only once per run. Without a
    // slave, document or protocol it returns the cache, which is still nullptr.
    const auto slavePoints = [&]() -> IDevice* {
        if (slaveDevice != nullptr || !slave || !slave->Document() || !slave->Document()->GetProtocol())
            return slaveDevice;
        IProtocol* protocol = slave->Document()->GetProtocol();
        // Creates and commits a device when the protocol has none yet.
        if (protocol->GetDevice(0) == nullptr && protocol->NewDevice() != nullptr)
            protocol->CommitNewDevice();
        IDevice* device = protocol->GetDevice(0);
        if (device == nullptr)
            return nullptr;
        // counts is indexed by kind - kInfoYc: 48 telemetry, 36 telesignal and 12 telecontrol
        // points. The loop below assumes the three kinds are consecutive in that order.
        const int32_t counts[] = {48, 36, 12};
        for (int32_t kind = kInfoYc; kind <= kInfoYk; ++kind) {
            if (IInfoMgr* manager = device->GetInfoMgr(kind)) {
                for (int32_t number = 0; number < counts[kind - kInfoYc]; ++number)
                    manager->GetOrCreateInfo(number);
                // Point 35 is removed three times in the telemetry and telesignal tables only;
                // telecontrol is left whole.
                for (int i = 0; kind != kInfoYk && i < 3; ++i)
                    manager->RemoveInfo(35);
            }
        }
        // The point pages are told the tables changed, so they show the new counts.
        for (int32_t kind = kInfoYc; kind <= kInfoYk; ++kind)
            slave->View()->InfoPage(kind)->Window()->UpdateItemCount();
        if (IInfoMgr* yxTable = device->GetInfoMgr(kInfoYx)) {
            const Variant on = Variant::FromInt(1);
            // Sets points 0, 3, 6 and so on to 1, counting by position in the table.
            for (int32_t i = 0; i < yxTable->GetCount(); i += 3)
                yxTable->GetInfo(i)->SetValue(&on);
        }
        slaveDevice = device;
        return device;
    };
    // A point page of the slave in both styles, the list shot after the wait given.
    const auto shootPointPage = [&](int32_t kind, int settle) {
        static const char* const names[] = {"yc", "yx", "yk"};
        CVantrelView* view = slave->View();
        frame->TabArea()->ActivatePage(slave);
        view->Tabs()->setCurrentWidget(view->InfoPage(kind));
        view->InfoPage(kind)->SetListStyle(CInfoModel::kListStyle);
        Settle(settle);
        screens.Shot(QStringLiteral("points_%1_list").arg(names[kind - 1]), frame);
        view->InfoPage(kind)->SetListStyle(CInfoModel::kDetailsStyle);
        Settle(300);
        screens.Shot(QStringLiteral("points_%1_details").arg(names[kind - 1]), frame);
        view->InfoPage(kind)->SetListStyle(CInfoModel::kListStyle);
    };
    if (shard.Takes(kSceneTelemetry)) {
        // Reuses the slave made by an earlier group in this run, or makes it now.
        slave = project101(slave101);
        if (!slave)
            return 1;
        // The telemetry page of the slave with a sine on every point, and its dialogs.
        if (IDevice* device = slavePoints()) {
            auto* yc = static_cast<CYCInfoWnd*>(slave->View()->InfoPage(kInfoYc)->Window());
            IInfoMgr* ycTable = device->GetInfoMgr(kInfoYc);
            for (int32_t i = 0; ycTable && i < ycTable->GetCount(); ++i)
                yc->SineProductor()->AddNode(CSinInfoNode(ycTable->GetInfo(i), i % 5, 20, 100, 0));
            // The longer wait lets the sine producer change the values before the list is shot.
            shootPointPage(kInfoYc, 2500);
            // May be null when the table is missing; it is passed to the dialogs as is.
            IInfo* first = ycTable ? ycTable->GetInfo(0) : nullptr;
            {
                CYCDlg dialog(yc->LineProductor(), yc->RandomProductor(), yc->SineProductor(), frame);
                dialog.AddInfo(first);
                dialog.show();
                screens.Shot("dialog_yc_simulation", &dialog);
            }
            {
                CYCSetDlg dialog(frame);
                dialog.AddInfo(first);
                dialog.show();
                screens.Shot("dialog_yc_set", &dialog);
            }
            {
                CSlaveYCDlg dialog(frame);
                dialog.AddInfo(ycTable ? ycTable->GetInfo(3) : nullptr);
                dialog.AddInfo(ycTable ? ycTable->GetInfo(9) : nullptr);
                dialog.show();
                screens.Shot("dialog_slave_yc_set", &dialog);
            }
            {
                CPointStartDlg dialog(100, frame);
                dialog.show();
                screens.Shot("dialog_point_start", &dialog);
            }
            // Removes the sine nodes, so the producer stops changing values during later scenes.
            yc->SineProductor()->Clear();
        }
    }
    if (shard.Takes(kSceneTelesignals)) {
        slave = project101(slave101);
        if (!slave)
            return 1;
        // The telesignal and telecontrol pages of the slave, and their dialogs.
        if (IDevice* device = slavePoints()) {
            shootPointPage(kInfoYx, 300);
            shootPointPage(kInfoYk, 300);
            {
                IInfoMgr* ykTable = device->GetInfoMgr(kInfoYk);
                CYKDlg dialog(ykTable ? ykTable->GetInfo(2) : nullptr, frame);
                dialog.show();
                screens.Shot("dialog_yk", &dialog);
            }
            {
                IInfoMgr* yxTable = device->GetInfoMgr(kInfoYx);
                CYXSetDlg dialog(frame);
                dialog.AddInfo(yxTable ? yxTable->GetInfo(4) : nullptr);
                dialog.show();
                screens.Shot("dialog_yx_set", &dialog);
            }
        }
    }
    if (shard.Takes(kSceneCommands)) {
        if (!projects101())
            return 1;
        {
            // "手动报文测试" of the 101 master in hex and in text mode, then its template menu.
            CInputDlg::Show(master->Document(), frame);
            CInputDlg* input = CInputDlg::Instance();
            // Hex mode is set on both the editor and its box before the text, so the text is
            // entered as hex.
            input->Input()->SetHexMode(true);
            input->HexBox()->setChecked(true);
            input->Input()->setPlainText(QStringLiteral("10 49 01 4A 16"));
            // The result is not checked here, because Shot waits again and counts the failure
            // itself.
            WaitShown(input);
            screens.Shot("manual_sender_hex", input);
            // Clicking the checked box unchecks it, switching the sender to text mode.
            input->HexBox()->click();
            Settle();
            screens.Shot("manual_sender_text", input);
            QToolButton* button = input->TemplateButton();
            // The template menu opens just below the template button.
            input->TemplateMenu()->popup(button->mapToGlobal(QPoint(0, button->height())));
            Settle(300);
            // The union covers the dialog and its popup, since the menu may reach past the
            // dialog's frame.
            const QRect area = input->frameGeometry().united(input->TemplateMenu()->geometry());
            screens.ScreenShot("manual_sender_templates", input, area);
            input->TemplateMenu()->close();
            input->hide();
        }
        // Moves the active child into a new tab group, then brings the master forward for the
        // shot.
        frame->TabArea()->NewGroup(frame->ActiveChild(), false);
        frame->TabArea()->ActivatePage(master);
        screens.Shot("zel101_projects_two_tab_groups", frame);

        // The menu's test commands, enabled for the active project.
        frame->UpdateCommands();
        frame->ExecuteCommand(118);
        Settle();
        QMenu* menu = frame->MainMenu();
        // Makes the second top-level action active; the Right key then opens its submenu for the
        // screen shot.
        menu->setActiveAction(menu->actions().at(1));
        QTest::keyClick(menu, Qt::Key_Right);
        screens.ScreenShot("main_window_menu_test_commands", frame, frame->frameGeometry());
        menu->close();
        {
            CWindowListDlg list(frame, frame->TabArea());
            list.show();
            screens.Shot("window_list", &list);
        }

        if (CallBack* events = master->Document()->GetCallBack()) {
            // Seven events, one per category from 1 to 7, read from this table by category - 1.
            // The first has an empty source.
            const char* const texts[][2] = {{"", "启动"}, {"站1/开关1", "SOE 合"}, {"站1/开关2", "遥信变位 分->合"},
                                            {"站1/电压", "测量值，越上限"}, {"站1/断路器", "遥控预选,合"},
                                            {"站1/断路器", "遥控执行,合"}, {"站1/断路器", "遥控撤销,合"}};
            for (int32_t category = 1; category <= 7; ++category) {
                // Category 1 uses address -1; the others use category times 3, so category 2 uses
                // 6 and category 7 uses 21.
                EventRecord record(category == 1 ? -1 : category * 3, category);
                record.m_source = ShardBufNode(texts[category - 1][0]);
                record.m_text = ShardBufNode(texts[category - 1][1]);
                events->OnEvent(&record);
            }
            frame->TabArea()->ActivatePage(master);
            master->View()->Tabs()->setCurrentWidget(master->View()->Events());
            Settle(300);
            screens.Shot("master_events", frame);
        }
        // The master's explorer with a device's "即时命令" open, and "命令参数" of the command
        // that takes parameters.
        if (IProtocol* protocol = master->Document()->GetProtocol()) {
            // Makes sure there is a device, so the explorer's device root has a first child to
            // select.
            if (protocol->GetDeviceCount() == 0 && protocol->NewDevice() != nullptr)
                protocol->CommitNewDevice();
            // Gives the explorer time to show the device before its item is read.
            Settle(200);
            CExplorerBar* explorer = master->View()->Explorer();
            QTreeWidgetItem* device = explorer->DevicesRoot()->child(0);
            explorer->Tree()->setCurrentItem(device);
            // The menu returned here is owned by this code; it is closed and deleted after the
            // shot.
            if (QMenu* menu = explorer->CreateContextMenu(device)) {
                const QRect rect = explorer->Tree()->visualItemRect(device);
                menu->popup(explorer->Tree()->viewport()->mapToGlobal(rect.center()));
                Settle(200);
                // Every action with a submenu has that submenu opened at the top right of its row,
                // so all of them are on screen for the shot.
                for (QAction* action : menu->actions()) {
                    if (action->menu()) {
                        menu->setActiveAction(action);
                        action->menu()->popup(menu->mapToGlobal(menu->actionGeometry(action).topRight()));
                    }
                }
                screens.ScreenShot("explorer_immediate_commands", frame, frame->frameGeometry());
                menu->close();
                delete menu;
            }
            // The list of command names ends at the first null. Commands without a parameter tree
            // are skipped. Every dialog is saved under the same name, so the file left is that of
            // the last command with parameters.
            for (uint32_t i = 0; protocol->GetCmdName(i, nullptr) != nullptr; ++i) {
                IParam* tree = nullptr;
                protocol->GetCmdName(i, &tree);
                if (!tree)
                    continue;
                {
                    CCmdParamDlg dialog(tree, frame);
                    dialog.show();
                    screens.Shot("dialog_command_parameters", &dialog);
                }
                // The tree is released only after the dialog's block has destroyed the dialog.
                tree->Release();
            }
            // The editor over the master's first primary command, the first editable node selected.
            if (ICmd* command = protocol->CreateCmd(0, true)) {
                {
                    CCmdEditDlg dialog(command, frame);
                    dialog.show();
                    for (QTreeWidgetItemIterator it(dialog.Tree()); *it; ++it) {
                        IParam* node = CParamTreeCtrl::ParamOf(*it);
                        // Selects the first node whose value reference is complete; if none is, no
                        // node is made current.
                        if (node && node->GetValueRef() && node->GetValueRef()->IsComplete()) {
                            dialog.Tree()->setCurrentItem(*it);
                            break;
                        }
                    }
                    screens.Shot("dialog_command_editor", &dialog);
                }
                command->Release();
            }
        }
    }
    if (shard.Takes(kSceneScripted)) {
        // The scripted project is made here in every shard that takes this group, independently of
        // the IEC 101 projects.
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
        // Waits for at least two output lines or 5 seconds before the second command.
        while (sink->GetOutputCount() < 2 && run.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        frame->ExecuteCommand(33087);
        // Adds 40 numbered lines, so the output page holds more lines than it shows.
        for (int i = 0; i < 40; ++i) {
            OutputRecord record;
            const QByteArray text = QStringLiteral("输出行 %1: 链路状态正常，收到确认帧").arg(i).toUtf8();
            record.m_text = ShardBufNode(text.constData());
            sink->OnOutput(&record);
        }
        fake->View()->Tabs()->setCurrentWidget(fake->View()->Output());
        Settle(300);
        // Refreshes the enabled commands for the shot of the whole frame.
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
        // Selects the last row, which is the 0x200 frame fed last.
        frames->SelectItem(frames->List()->Model()->ItemCount() - 1);
        QTreeWidget* tree = frames->DetailBar()->Tree();
        // The description node with exactly this text, searched through all levels, is made
        // current when it exists.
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
            // A fake protocol with one device and six telemetry points numbered 1 to 6. The
            // coefficient is 0.01 for even n (points 1, 3 and 5) and 1.5 for odd n.
            fakeproto::CFakeProtocol table;
            auto* device = static_cast<fakeproto::CFakeDevice*>(table.NewDevice());
            device->SetName("1号终端");
            table.CommitNewDevice();
            // The device pointer is fetched again from the protocol after the commit.
            device = static_cast<fakeproto::CFakeDevice*>(table.GetDevice(0));
            const char* const names[] = {"进线A相电流", "进线B相电流", "母线电压", "有功功率", "无功功率", "功率因数"};
            for (int32_t n = 0; n < 6; ++n) {
                IInfo* point = device->m_yc.GetOrCreateInfo(n + 1);
                point->SetName(names[n]);
                const Variant coefficient = Variant::FromR8(n % 2 == 0 ? 0.01 : 1.5);
                point->SetProperty(kPropCoefficient, &coefficient);
            }
            // The workbook is written into the shots folder and removed once both import dialogs
            // have been shot. The export's error text is ignored.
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

            // Offers the scripted project's points for export under the given file name, starting
            // in the default project folder.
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
    }
    // Exits with 0 only when every scene was saved; a missing plug-in already returned 1 above.
    return screens.Failures() == 0 ? 0 : 1;
}
