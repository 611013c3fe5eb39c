// The point-table dialogs on a real X server, as a person uses them, over projects of
// the scripted plug-in HostFake.so and of the real Zel101.so: browsing a workbook, the
// preview of each kind, the column fields, importing into one device or every device,
// the export with its questions, the round trip of names and coefficients through an
// ".xlsx" read by openpyxl, and the project menu commands that open both dialogs.
// Message boxes are real and answered by the test.
#include "framework/info.h"
#include "host/app/dllcache.h"
#include "host/app/hostui.h"
#include "host/app/vantreldoc.h"
#include "host/dialogs/exportdlg.h"
#include "host/dialogs/inportdlg.h"
#include "host/shell/mainframe.h"
#include "host/shell/vantrelapp.h"
#include "host/views/infownd.h"
#include "host/views/vantrelframe.h"
#include "host/views/vantrelview.h"
#include "host/widgets/listctrlex.h"
#include "tests/gui/guitest.h"
#include "tests/pointtable/booktest.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace guitest {

// Builds the application object for the guitest namespace and returns null when InitInstance
// fails, so a failed start is not mistaken for a running application.
std::unique_ptr<QApplication> MakeApplication(int& argc, char** argv)
{
    auto app = std::make_unique<CVantrelApp>(argc, argv);
    if (!app->InitInstance())
        return nullptr;
    return app;
}

} // namespace guitest

namespace {

using booktest::MakeBook;
using booktest::Sheet;

// Command ids passed to the main frame's Command and ExecuteCommand lookups: import, export, and
// closing every project.
constexpr int kImportCommand = 33158;
constexpr int kExportCommand = 33161;
constexpr int kCloseAll = 33173;

// Converts a UTF-8 literal explicitly, so every expected dialog text, including the Chinese ones,
// is compared as a QString.
QString U(const char* text)
{
    return QString::fromUtf8(text);
}

// A title row, then points 1 to 4 with coefficients; point 9 exists nowhere.
QJsonArray Sheets()
{
    // Each row shows one import rule, as the expected list below traces. Point 2.9 is listed as
    // "2". Coefficients 0 and "x" both list as "1.000000". Row 3 has an empty name and is dropped.
    // Point 9 is listed even though no device has such a point. That leaves four records: 1, 2, 4
    // and 9.
    const QJsonArray table{QJsonArray{"点号", "名称", "系数"}, QJsonArray{1, "一号", 2.5}, QJsonArray{2.9, "二号", 0},
                           QJsonArray{3, "", 4},               QJsonArray{4, "四号", "x"}, QJsonArray{9, "九号", 1}};
    // The same points with the columns name, coefficient, number.
    const QJsonArray swapped{QJsonArray{"甲", 1.5, 1}, QJsonArray{"乙", 3, 2}};
    // The "说明" sheet comes first, so the point table is at index 1 in the sheet list. The "换列"
    // sheet has no title row, so both of its rows are data.
    return QJsonArray{Sheet("说明", QJsonArray{QJsonArray{"表"}}), Sheet("遥测表", table), Sheet("换列", swapped)};
}

// Reads the text the import list shows for one cell, as the user sees it.
QString Cell(CInportDlg& dialog, int row, int column)
{
    QAbstractItemModel* model = dialog.List()->model();
    return model->data(model->index(row, column), Qt::DisplayRole).toString();
}

class PointTableDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Every test starts with the same sheets written in both formats, as points.xlsx and
        // points.xls in the temporary folder.
        for (const char* format : {"xlsx", "xls"})
            ASSERT_TRUE(MakeBook(Path(QStringLiteral("points.") + format), format, Sheets(), "shared"));
    }

    QString Path(const QString& name) const { return m_dir.filePath(name); }

    // The path name is set before LoadProtocol, and the folder is passed as the path of an empty
    // name. The document is returned even if loading fails, so callers check GetProtocol
    // themselves.
    std::unique_ptr<CVantrelDoc> Load(const std::string& dll, int32_t kind = kProtocolMaster)
    {
        auto doc = std::make_unique<CVantrelDoc>();
        doc->SetPathName(Path("project.cxs").toStdString());
        doc->LoadProtocol(Path("").toStdString(), dll, kind, false);
        return doc;
    }

    static IInfo* Point(CVantrelDoc& doc, int32_t device, int32_t kind, int32_t number)
    {
        IDevice* d = doc.GetProtocol()->GetDevice(device);
        // Returns null when the device or its manager for that kind is missing, or the number is
        // not found. The tests use null to show that a point was not created.
        return d != nullptr && d->GetInfoMgr(kind) != nullptr ? d->GetInfoMgr(kind)->FindInfo(number) : nullptr;
    }

    static double Coefficient(IInfo* point)
    {
        Variant value;
        // A missing coefficient property is recorded as a test failure, and the default variant's
        // double is still returned.
        EXPECT_TRUE(point->GetProperty(kPropCoefficient, &value));
        return value.GetDouble();
    }

    // Chooses a sheet as the user does in the sheet list.
    static void ChooseSheet(CInportDlg& dialog, const QString& sheet)
    {
        // findText returns -1 for an unknown sheet, which clears the selection instead of choosing
        // another sheet.
        dialog.SheetCombo()->setCurrentIndex(dialog.SheetCombo()->findText(sheet));
    }

    // Replaces a column field's text by typing, as the user does.
    static void Type(QLineEdit* field, const QString& text)
    {
        // Selecting everything first makes the keystrokes replace the old text. Each key goes
        // through the field's edit handling, so the dialog re-reads the sheet after every letter.
        field->selectAll();
        QTest::keyClicks(field, text);
    }

    // Holds the workbooks and projects of one test; QTemporaryDir removes it when the fixture is
    // destroyed.
    QTemporaryDir m_dir;
};

TEST_F(PointTableDlgTest, ImportIntoEveryDeviceOfAProjectFromBothFormats)
{
    // Each format gets a fresh project, so the import into the first format does not leave names
    // behind for the second.
    for (const char* format : {"xlsx", "xls"}) {
        SCOPED_TRACE(format);
        std::unique_ptr<CVantrelDoc> doc = Load("HostFake.dll");
        ASSERT_NE(doc->GetProtocol(), nullptr);
        IProtocol* protocol = doc->GetProtocol();
        // A second device is added so that "every device" is checked on two devices rather than
        // one.
        ASSERT_NE(protocol->NewDevice(), nullptr);
        ASSERT_TRUE(protocol->CommitNewDevice());
        ASSERT_EQ(protocol->GetDeviceCount(), 2);

        // Built from the document with kind 0, the dialog lets the user choose the kind. Compare
        // the device-and-kind constructor in the next test, where the kind is fixed.
        CInportDlg dialog(doc.get(), 0, nullptr);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_EQ(dialog.windowTitle(), U("导入点表"));
        EXPECT_TRUE(dialog.KindCombo()->isEnabled());
        EXPECT_EQ(dialog.KindCombo()->currentText(), U("遥测"));
        // The default column letters A, B and C are read together in one string.
        EXPECT_EQ(dialog.NumberEdit()->text() + dialog.NameEdit()->text() + dialog.CoefficientEdit()->text(), "ABC");
        EXPECT_TRUE(dialog.CoefficientEdit()->isVisible());
        EXPECT_EQ(dialog.CoefficientLabel()->text(), U("\"系数\"列"));
        EXPECT_EQ(dialog.List()->model()->columnCount(), 3);

        dialog.BrowseTo(Path(QStringLiteral("points.") + format));
        ASSERT_EQ(dialog.SheetCombo()->count(), 3);
        EXPECT_EQ(dialog.SheetCombo()->itemText(1), U("遥测表"));
        // Browsing lists the sheets but selects none, so nothing is read until a sheet is chosen.
        EXPECT_EQ(dialog.SheetCombo()->currentIndex(), -1);
        EXPECT_TRUE(dialog.Records().empty());

        ChooseSheet(dialog, U("遥测表"));
        ASSERT_EQ(dialog.Records().size(), 4u);
        const QStringList want{"1", "一号", "2.500000", "2", "二号", "1.000000", "4", "四号", "1.000000",
                               "9", "九号", "1.000000"};
        QStringList got;
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 3; ++column)
                got << Cell(dialog, row, column);
        EXPECT_EQ(got, want);

        // Pending events are processed before both readings of the modified count. The import is
        // then expected to leave the count unchanged.
        QApplication::processEvents();
        const int32_t modified = doc->GetModifiedCount();
        {
            // The answerer replies Ok to the one message box the import raises. Its scope ends
            // before any later box appears.
            guitest::CBoxAnswerer answer(QMessageBox::Ok);
            dialog.ImportButton()->click();
            ASSERT_EQ(answer.Count(), 1);
            EXPECT_EQ(answer.Text(), U("点表导入完成"));
        }
        EXPECT_TRUE(dialog.isVisible());
        for (int32_t device : {0, 1}) {
            EXPECT_STREQ(Point(*doc, device, kInfoYc, 1)->GetName(), "一号");
            EXPECT_DOUBLE_EQ(Coefficient(Point(*doc, device, kInfoYc, 1)), 2.5);
            EXPECT_STREQ(Point(*doc, device, kInfoYc, 2)->GetName(), "二号");
            EXPECT_DOUBLE_EQ(Coefficient(Point(*doc, device, kInfoYc, 2)), 1.0);
            // Point 3 keeps its empty name because its row was dropped. The Yx points stay
            // untouched, and point 9 is not created.
            EXPECT_STREQ(Point(*doc, device, kInfoYc, 3)->GetName(), "");
            EXPECT_STREQ(Point(*doc, device, kInfoYx, 1)->GetName(), "");
            EXPECT_EQ(Point(*doc, device, kInfoYc, 9), nullptr);
        }
        QApplication::processEvents();
        EXPECT_EQ(doc->GetModifiedCount(), modified);

        // Another kind hides the coefficient and its column without querying again.
        dialog.KindCombo()->setCurrentIndex(1);
        // Kind index 1 has no coefficient, so the field, its label and the third list column all
        // go away.
        EXPECT_FALSE(dialog.CoefficientEdit()->isVisible());
        EXPECT_FALSE(dialog.CoefficientLabel()->isVisible());
        EXPECT_EQ(dialog.List()->model()->columnCount(), 2);
        // The record count stays at four, showing that switching kind did not query the sheet
        // again.
        EXPECT_EQ(dialog.Records().size(), 4u);
        dialog.KindCombo()->setCurrentIndex(0);
        EXPECT_TRUE(dialog.CoefficientEdit()->isVisible());
        EXPECT_EQ(dialog.List()->model()->columnCount(), 3);
        EXPECT_EQ(dialog.List()->model()->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), U("系数"));

        // Columns given in another order, one letter typed at a time.
        ChooseSheet(dialog, U("换列"));
        // With the letters still A, B and C, column A of "换列" holds names rather than numbers, so
        // no record is read.
        EXPECT_TRUE(dialog.Records().empty());
        Type(dialog.NumberEdit(), "C");
        Type(dialog.NameEdit(), "A");
        Type(dialog.CoefficientEdit(), "B");
        ASSERT_EQ(dialog.Records().size(), 2u);
        // Row 1 is {"乙", 3, 2}. Column C gives number 2, column A gives name 乙, and column B gives
        // coefficient 3, which lists as "3.000000".
        EXPECT_EQ(Cell(dialog, 1, 0) + Cell(dialog, 1, 1) + Cell(dialog, 1, 2), U("2乙3.000000"));

        // A wrong letter is refused with a message and lists nothing.
        {
            guitest::CBoxAnswerer answer(QMessageBox::Ok);
            // The lowercase letter raises the message and empties the records until a valid letter
            // is typed.
            Type(dialog.NumberEdit(), "c");
            ASSERT_EQ(answer.Count(), 1);
            EXPECT_EQ(answer.Text(), U("列名包含非法字符"));
        }
        EXPECT_TRUE(dialog.Records().empty());
        // An empty field stops the query without a message.
        dialog.NumberEdit()->clear();
        // Backspace on the already empty field checks that an empty column stops the query without
        // raising a message box.
        QTest::keyClick(dialog.NumberEdit(), Qt::Key_Backspace);
        Type(dialog.NumberEdit(), "C");
        EXPECT_EQ(dialog.Records().size(), 2u);
        // "AA" reads the 27th column, empty here.
        Type(dialog.CoefficientEdit(), "AA");
        EXPECT_EQ(Cell(dialog, 0, 2), "1.000000");

        // The file name field typed over: "刷新" still reads the browsed workbook.
        dialog.FileEdit()->setText(Path("none.xlsx"));
        // Refresh reads the workbook that was browsed, not whatever text is in the file name
        // field, so the two records come back.
        dialog.RefreshButton()->click();
        EXPECT_EQ(dialog.Records().size(), 2u);
        // Clearing empties both the records and the list rows. The import that follows reports
        // that there is nothing to import instead of importing.
        dialog.ClearButton()->click();
        EXPECT_TRUE(dialog.Records().empty());
        EXPECT_EQ(dialog.List()->model()->rowCount(), 0);
        {
            guitest::CBoxAnswerer answer(QMessageBox::Ok);
            dialog.ImportButton()->click();
            EXPECT_EQ(answer.Text(), U("没有任何可导入的内容"));
        }
        // Closing happens only through the end button; importing kept the dialog open.
        dialog.EndButton()->click();
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST_F(PointTableDlgTest, ImportOfOneDeviceWithAFixedKindTouchesOnlyThatKindOfThatDevice)
{
    std::unique_ptr<CVantrelDoc> doc = Load("HostFake.dll");
    IProtocol* protocol = doc->GetProtocol();
    ASSERT_NE(protocol->NewDevice(), nullptr);
    ASSERT_TRUE(protocol->CommitNewDevice());
    // Built for device 1 with kind Yx, the dialog disables the kind choice and hides the
    // coefficient.
    CInportDlg dialog(protocol->GetDevice(1), kInfoYx, nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_FALSE(dialog.KindCombo()->isEnabled());
    EXPECT_EQ(dialog.KindCombo()->currentText(), U("遥信"));
    EXPECT_FALSE(dialog.CoefficientEdit()->isVisible());
    EXPECT_FALSE(dialog.CoefficientLabel()->isVisible());
    EXPECT_EQ(dialog.List()->model()->columnCount(), 2);
    // A coefficient field the kind does not use is not checked.
    dialog.CoefficientEdit()->setText("x");
    // The invalid coefficient letter was typed before browsing. The read still succeeds because a
    // kind without coefficients does not check that field.
    dialog.BrowseTo(Path("points.xls"));
    ChooseSheet(dialog, U("遥测表"));
    ASSERT_EQ(dialog.Records().size(), 4u);
    guitest::CBoxAnswerer answer(QMessageBox::Ok);
    dialog.ImportButton()->click();
    EXPECT_EQ(answer.Text(), U("点表导入完成"));
    // Only Yx point 1 of device 1 is renamed. Device 0 and the Yc points keep their names, and the
    // Yc coefficient stays at 1.0.
    EXPECT_STREQ(Point(*doc, 1, kInfoYx, 1)->GetName(), "一号");
    EXPECT_STREQ(Point(*doc, 0, kInfoYx, 1)->GetName(), "");
    EXPECT_STREQ(Point(*doc, 1, kInfoYc, 1)->GetName(), "");
    EXPECT_DOUBLE_EQ(Coefficient(Point(*doc, 1, kInfoYc, 1)), 1.0);
}

TEST_F(PointTableDlgTest, BrowseOffersExcelFilesAndListsTheChosenWorkbooksSheets)
{
    std::unique_ptr<CVantrelDoc> doc = Load("HostFake.dll");
    CInportDlg dialog(doc.get(), 0, nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QString title;
    QStringList filters;
    // The browse click blocks inside the file dialog's own event loop. This zero-delay timer runs
    // inside that loop, waits for the modal dialog, records its title and filters, then picks the
    // file and accepts.
    QTimer::singleShot(0, [&] {
        guitest::WaitFor([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; });
        auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (files == nullptr)
            return;
        title = files->windowTitle();
        filters = files->nameFilters();
        files->selectFile(Path("points.xls"));
        static_cast<QDialog*>(files)->accept();
    });
    dialog.BrowseButton()->click();
    EXPECT_EQ(title, "Open");
    // Two filters are offered: Excel files of both extensions first, then all files.
    EXPECT_EQ(filters, (QStringList{"Excel Files(*.xls *.xlsx)", "All Files (*.*)"}));
    EXPECT_EQ(dialog.FileEdit()->text(), Path("points.xls"));
    EXPECT_EQ(dialog.SheetCombo()->count(), 3);
    // A second workbook replaces the sheet list.
    ASSERT_TRUE(MakeBook(Path("other.xlsx"), "xlsx", QJsonArray{Sheet("另一表", QJsonArray{QJsonArray{1, "x"}})}));
    dialog.BrowseTo(Path("other.xlsx"));
    ASSERT_EQ(dialog.SheetCombo()->count(), 1);
    EXPECT_EQ(dialog.SheetCombo()->itemText(0), U("另一表"));
}

TEST_F(PointTableDlgTest, AnUnreadableWorkbookShowsTheReasonAndKeepsWhatWasListed)
{
    std::unique_ptr<CVantrelDoc> doc = Load("HostFake.dll");
    CInportDlg dialog(doc.get(), kInfoYc, nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.BrowseTo(Path("points.xlsx"));
    ChooseSheet(dialog, U("遥测表"));
    ASSERT_EQ(dialog.Records().size(), 4u);

    QFile whole(Path("points.xlsx"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    QFile cut(Path("cut.xlsx"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // Only the first 300 bytes of the .xlsx archive are kept, which makes the workbook unreadable.
    cut.write(whole.readAll().left(300));
    cut.close();
    guitest::CBoxAnswerer answer(QMessageBox::Ok);
    dialog.BrowseTo(Path("cut.xlsx"));
    ASSERT_EQ(answer.Count(), 1);
    EXPECT_FALSE(answer.Text().isEmpty());
    // The failed browse empties the sheet list but leaves the four records read from the earlier
    // sheet.
    EXPECT_EQ(dialog.SheetCombo()->count(), 0);
    EXPECT_EQ(dialog.Records().size(), 4u);
}

TEST_F(PointTableDlgTest, ExportAsksBeforeReplacingAndRoundTripsAZel101SlaveProject)
{
    // The slave kind of the second plug-in is used, and one device is added so there are Yc points
    // to name.
    std::unique_ptr<CVantrelDoc> doc = Load("Zel101.dll", kProtocolSlave);
    ASSERT_NE(doc->GetProtocol(), nullptr);
    ASSERT_NE(doc->GetProtocol()->NewDevice(), nullptr);
    ASSERT_TRUE(doc->GetProtocol()->CommitNewDevice());
    IDevice* device = doc->GetProtocol()->GetDevice(0);
    ASSERT_NE(device, nullptr);
    IInfoMgr* points = device->GetInfoMgr(kInfoYc);
    // At least three points are needed so that indexes 0 and 2 both exist. The address of point 0
    // is kept to check the exported number column.
    ASSERT_GE(points->GetCount(), 3);
    const int32_t first = points->GetInfo(0)->GetAddress();
    points->GetInfo(0)->SetName("进线电流");
    points->GetInfo(2)->SetName("母线电压");
    const Variant half = Variant::FromR8(0.5);
    points->GetInfo(2)->SetProperty(kPropCoefficient, &half);

    CExportDlg dialog(doc.get(), m_dir.path(), nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), U("导出点表"));
    EXPECT_EQ(dialog.ExtensionCombo()->currentText(), "xlsx");
    // The export dialog starts with the "xlsx" extension and offers three kinds.
    EXPECT_EQ(dialog.KindCombo()->count(), 3);
    {
        // Export with an empty file name is refused with a message before anything is written.
        guitest::CBoxAnswerer answer(QMessageBox::Ok);
        dialog.OkButton()->click();
        EXPECT_EQ(answer.Text(), U("请填写文件名称"));
    }
    dialog.FileNameEdit()->setText(U("点表"));
    dialog.OkButton()->click();
    // The file is written into the chosen folder as the typed name plus the selected extension,
    // here 点表.xlsx.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const QString path = Path(U("点表.xlsx"));
    ASSERT_TRUE(QFile::exists(path));

    bool ok = false;
    const QJsonObject book = booktest::ReadBook(path, &ok);
    ASSERT_TRUE(ok);
    // The workbook holds one sheet, named after the device. ReadBook reports the sheet order and
    // the rows of each sheet.
    ASSERT_EQ(book["order"].toArray(), QJsonArray{QString::fromUtf8(device->GetName())});
    const QJsonArray sheet = book["sheets"].toObject()[QString::fromUtf8(device->GetName())].toArray();
    // Besides the title row, the sheet has one row per point.
    ASSERT_EQ(sheet.size(), points->GetCount() + 1);
    EXPECT_EQ(sheet[0].toArray(), (QJsonArray{"点号", "名称", "系数"}));
    // Point 0 got a name but no coefficient, so it exports with coefficient 1.
    EXPECT_EQ(sheet[1].toArray(), (QJsonArray{first, "进线电流", 1}));
    EXPECT_EQ(sheet[3].toArray()[1].toString(), U("母线电压"));
    EXPECT_EQ(sheet[3].toArray()[2].toDouble(), 0.5);

    // Answering No leaves the file as it was and the dialog open.
    QFile before(path);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    before.close();
    // A second dialog with the same name finds the file already there. Answering No must leave
    // both the file bytes and the dialog unchanged.
    CExportDlg again(doc.get(), m_dir.path(), nullptr);
    again.show();
    again.FileNameEdit()->setText(U("点表"));
    again.KindCombo()->setCurrentIndex(1);
    {
        guitest::CBoxAnswerer answer(QMessageBox::No);
        again.OkButton()->click();
        EXPECT_EQ(answer.Text(), U("相同文件名的文件已经存在，是否覆盖？"));
        EXPECT_EQ(answer.Caption(), U("导出"));
    }
    EXPECT_TRUE(again.isVisible());
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes);
    // A folder that does not exist: the writer's reason, the dialog open.
    again.FolderEdit()->setText(Path("missing/folder"));
    {
        // A missing folder makes the writer fail. Its reason is shown, and the dialog stays open.
        guitest::CBoxAnswerer answer(QMessageBox::Ok);
        again.OkButton()->click();
        EXPECT_EQ(answer.Count(), 1);
        EXPECT_FALSE(answer.Text().isEmpty());
    }
    EXPECT_TRUE(again.isVisible());
    // The folder browser fills the folder field.
    GetHostUi().browseFolder = [this](const std::string&) { return std::optional<std::string>(m_dir.path().toStdString()); };
    again.BrowseButton()->click();
    EXPECT_EQ(again.FolderEdit()->text(), m_dir.path());

    // A fresh project gets the names and coefficients back from the file.
    std::unique_ptr<CVantrelDoc> fresh = Load("Zel101.dll", kProtocolSlave);
    ASSERT_NE(fresh->GetProtocol()->NewDevice(), nullptr);
    ASSERT_TRUE(fresh->GetProtocol()->CommitNewDevice());
    CInportDlg import(fresh.get(), kInfoYc, nullptr);
    import.show();
    import.BrowseTo(path);
    import.SheetCombo()->setCurrentIndex(0);
    // Two records are read: the title row has no numeric point number, and unnamed points are
    // dropped as in the first test, which leaves points 0 and 2.
    EXPECT_EQ(import.Records().size(), 2u);
    guitest::CBoxAnswerer answer(QMessageBox::Ok);
    import.ImportButton()->click();
    IInfoMgr* restored = fresh->GetProtocol()->GetDevice(0)->GetInfoMgr(kInfoYc);
    EXPECT_STREQ(restored->GetInfo(0)->GetName(), "进线电流");
    EXPECT_STREQ(restored->GetInfo(2)->GetName(), "母线电压");
    EXPECT_DOUBLE_EQ(Coefficient(restored->GetInfo(2)), 0.5);
    // Point 0 had coefficient 1 in the file, so it reads back as 1.0.
    EXPECT_DOUBLE_EQ(Coefficient(restored->GetInfo(0)), 1.0);
}

TEST_F(PointTableDlgTest, APointWindowRowOpensTheImportForItsKind)
{
    std::unique_ptr<CVantrelDoc> doc = Load("HostFake.dll");
    // The view is given a size and shown before the document is attached, so the point pages exist
    // before one of them is read.
    CVantrelView view(nullptr);
    view.resize(1000, 600);
    view.show();
    view.AttachDocument(doc.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    CInfoWnd* window = view.InfoPage(kInfoYx)->Window();
    // Row 0 heads the first device; row 1 holds its points.
    for (int row : {0, 1}) {
        // The row is both made current and selected, so the command acts on it as on a user's
        // click.
        window->setCurrentIndex(window->model()->index(row, 0));
        window->selectRow(row);
        QString kind;
        bool kindFixed = false;
        // The import command opens a modal dialog. This timer reads its kind and whether the kind
        // is fixed, then rejects the dialog so the command returns.
        QTimer::singleShot(0, [&] {
            guitest::WaitFor([] { return QApplication::activeModalWidget() != nullptr; });
            auto* dialog = qobject_cast<CInportDlg*>(QApplication::activeModalWidget());
            if (dialog == nullptr)
                return;
            kind = dialog->KindCombo()->currentText();
            kindFixed = !dialog->KindCombo()->isEnabled();
            dialog->reject();
        });
        // Both the device's heading row and its point row must open the import with kind "遥信"
        // fixed.
        window->RunCommand(PointCommand::kImportTable);
        EXPECT_EQ(kind, U("遥信")) << row;
        EXPECT_TRUE(kindFixed) << row;
    }
    // The document is detached explicitly before the view and the document go out of scope.
    view.DetachDocument();
}

TEST_F(PointTableDlgTest, TheProjectMenuOpensBothDialogsForTheActiveProject)
{
    auto* app = static_cast<CVantrelApp*>(QApplication::instance());
    CMainFrame* main = app->MainFrame();
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    // With no project open, the import command is disabled.
    EXPECT_FALSE(main->Command(kImportCommand)->isEnabled());

    auto* frame = new CVantrelFrame(nullptr);
    frame->OwnDocument()->SetTitle("p.cxs");
    frame->OwnDocument()->SetPathName(Path("p.cxs").toStdString());
    main->AddChild(frame);
    // The protocol is loaded after the frame has been added to the main window. UpdateCommands
    // then re-evaluates which commands are enabled.
    frame->OwnDocument()->LoadProtocol(Path("").toStdString(), "HostFake.dll", kProtocolMaster, false);
    main->UpdateCommands();
    ASSERT_TRUE(main->Command(kImportCommand)->isEnabled());
    ASSERT_TRUE(main->Command(kExportCommand)->isEnabled());

    for (int command : {kImportCommand, kExportCommand}) {
        QString seen;
        bool kindEnabled = false;
        // For export, the flag holds instead whether the folder field starts at the default
        // project folder.
        QTimer::singleShot(0, [&] {
            guitest::WaitFor([] { return QApplication::activeModalWidget() != nullptr; });
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr)
                return;
            seen = dialog->windowTitle();
            if (auto* import = qobject_cast<CInportDlg*>(dialog))
                kindEnabled = import->KindCombo()->isEnabled();
            if (auto* exporter = qobject_cast<CExportDlg*>(dialog))
                kindEnabled = exporter->FolderEdit()->text() == CVantrelApp::GetDefaultProjectFolder();
            dialog->reject();
        });
        // ExecuteCommand opens the dialog modally and returns once the timer has rejected it.
        main->ExecuteCommand(command);
        EXPECT_EQ(seen, U(command == kImportCommand ? "导入点表" : "导出点表"));
        EXPECT_TRUE(kindEnabled);
    }
    // Closing every project raises two message boxes, and each is answered No.
    guitest::CBoxAnswerer answer(QMessageBox::No);
    answer.Then(QMessageBox::No);
    main->ExecuteCommand(kCloseAll);
}

} // namespace
