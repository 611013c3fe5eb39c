// The point-table library without windows: both workbook readers over fixtures made by
// python3-openpyxl and python3-xlwt, the column names and cell rules of the import,
// applying records to points, and the ".xlsx" export read back by openpyxl and by our
// own reader. Malformed workbooks end with a reason, never a crash.
#include "framework/info.h"
#include "host/pointtable/pointtable.h"
#include "host/pointtable/workbook.h"
#include "host/pointtable/xlsxreader.h"
#include "tests/common/fakeprotocol.h"
#include "tests/pointtable/booktest.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <zip.h>

#include <sys/stat.h>

namespace {

using booktest::MakeBook;
using booktest::Sheet;

// The sheet every format carries: a title row, an integral and a fractional point
// number, an empty name, coefficients 0, empty, text and 2.5, a duplicate number,
// Chinese names, a Boolean and a date, and a far column AA.
QJsonArray PointSheets()
{
    // Every row is a record candidate, and the title row falls out because its text parses to no
    // number. Below it, 12.7 becomes 12 and the row with an empty name is dropped. Coefficients 0,
    // missing and abc become 1, and "  +7" gives 7. Both rows numbered 12 stay. The row without a
    // number and 4294967296 are dropped, true reads as 1 and the date as 2024.
    QJsonArray rows{
        QJsonArray{"点表标题", QJsonValue(), "系数"},
        QJsonArray{12.7, "遥测一", 2.5},
        QJsonArray{3, "", 4},
        QJsonArray{4, "零系数", 0},
        QJsonArray{5, "空系数"},
        QJsonArray{6, "文字系数", "abc"},
        QJsonArray{"  +7", "带空格", -1.25},
        QJsonArray{12, "重复", 3},
        QJsonArray{QJsonValue(), "无点号", 1},
        QJsonArray{4294967296.0, "超范围", 1},
        QJsonArray{true, "布尔", 1},
        QJsonArray{QJsonObject{{"date", "2024-01-05"}}, "日期", 1},
    };
    // 26 empty cells put the text at index 26, column AA, past the single-letter columns.
    QJsonArray far;
    for (int i = 0; i < 26; ++i)
        far.append(QJsonValue());
    far.append(QStringLiteral("第27列"));
    rows.append(far);
    // The point sheet is second, so readers must find sheets by name rather than take the first.
    return QJsonArray{Sheet("首页", QJsonArray{QJsonArray{"x"}}), Sheet("点表", rows)};
}

struct TFormat {
    const char* format;
    const char* strings;
    const char* file;
};

// The three xlsx files differ only in the makebook string mode; the xls carries the same sheets
// for the other reader.
const TFormat kFormats[] = {
    {"xlsx", "inline", "inline.xlsx"},
    {"xlsx", "shared", "shared.xlsx"},
    {"xlsx", "rich", "rich.xlsx"},
    {"xls", "inline", "book.xls"},
};

class PointTableTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The workbooks are made once for the suite and shared by its tests; deleting the
        // QTemporaryDir removes the folder and everything in it.
        s_dir = new QTemporaryDir;
        for (const TFormat& f : kFormats)
            ASSERT_TRUE(MakeBook(Path(f.file), f.format, PointSheets(), f.strings)) << f.file;
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static QString Path(const QString& name) { return s_dir->filePath(name); }

    static std::unique_ptr<CWorkbook> Open(const QString& name, std::string& error)
    {
        return CWorkbook::Open(Path(name).toStdString(), error);
    }

    static QTemporaryDir* s_dir;
};

QTemporaryDir* PointTableTest::s_dir = nullptr;

TEST_F(PointTableTest, BothFormatsGiveTheSameRecords)
{
    for (const TFormat& f : kFormats) {
        SCOPED_TRACE(f.file);
        std::string error;
        const std::unique_ptr<CWorkbook> book = Open(f.file, error);
        ASSERT_TRUE(book) << error;
        EXPECT_EQ(book->SheetNames(), (std::vector<std::string>{"首页", "点表"}));

        // Telemetry with columns A, B, C.
        std::vector<TSheetRow> rows;
        // QueryColumns asks for the number, name and coefficient at indices 0, 1 and 2, that is
        // columns A, B and C.
        ASSERT_TRUE(book->ReadColumns("点表", PointTable::QueryColumns(kInfoYc, 0, 1, 2), rows, error)) << error;
        const std::vector<ImportRecord> records = PointTable::RecordsOf(rows, kInfoYc);
        struct TWant {
            int32_t number;
            const char* name;
            double coefficient;
        };
        const TWant want[] = {{12, "遥测一", 2.5}, {4, "零系数", 1.0},  {5, "空系数", 1.0},  {6, "文字系数", 1.0},
                              {7, "带空格", -1.25}, {12, "重复", 3.0}, {1, "布尔", 1.0}, {2024, "日期", 1.0}};
        ASSERT_EQ(records.size(), std::size(want));
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].number, want[i].number) << i;
            EXPECT_EQ(records[i].name, want[i].name) << i;
            EXPECT_DOUBLE_EQ(records[i].coefficient, want[i].coefficient) << i;
        }

        // The cell texts themselves: numbers, Boolean, date.
        rows.clear();
        // Reading column A alone skips rows whose chosen cells are all empty: the row without a
        // number and the far row are missing, giving 11 texts from 13 rows.
        ASSERT_TRUE(book->ReadColumns("点表", {0}, rows, error));
        std::vector<std::string> numbers;
        for (const TSheetRow& row : rows)
            numbers.push_back(row.cells[0]);
        // Integral numbers print without a fraction, text keeps its spaces, the Boolean reads 1,
        // and the date cell reads its ISO day.
        EXPECT_EQ(numbers, (std::vector<std::string>{"点表标题", "12.7", "3", "4", "5", "6", "  +7", "12",
                                                     "4294967296", "1", "2024-01-05"}));

        // Columns in the other order, a far column, and the second sheet.
        rows.clear();
        // Cells come back in the order asked, and a row is kept when any asked cell is filled. The
        // far row shows only its AA text; the title row has nothing in AA.
        ASSERT_TRUE(book->ReadColumns("点表", {2, 26, 0}, rows, error));
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.back().cells, (std::vector<std::string>{"", "第27列", ""}));
        EXPECT_EQ(rows.front().cells, (std::vector<std::string>{"系数", "", "点表标题"}));
        rows.clear();
        ASSERT_TRUE(book->ReadColumns("首页", {0, 1}, rows, error));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].cells[0], "x");

        rows.clear();
        // An unknown sheet name fails, and the error names it.
        EXPECT_FALSE(book->ReadColumns("没有", {0, 1}, rows, error));
        EXPECT_NE(error.find("没有"), std::string::npos);
    }
}

TEST_F(PointTableTest, ColumnNamesAndCellRules)
{
    struct TColumn {
        const char* name;
        PointTable::ColumnName result;
        uint32_t index;
    };
    // Letters count in base 26 from A as 0: AA is 26 and XFD is 16383. A long run of letters stops
    // at kMaxColumns instead of overflowing. Lower case, digits and a leading space are illegal;
    // the empty name has its own result.
    const TColumn columns[] = {
        {"A", PointTable::ColumnName::kAccepted, 0},   {"Z", PointTable::ColumnName::kAccepted, 25},
        {"AA", PointTable::ColumnName::kAccepted, 26}, {"AB", PointTable::ColumnName::kAccepted, 27},
        {"XFD", PointTable::ColumnName::kAccepted, 16383},
        {"ZZZZZZZZZZZZZZ", PointTable::ColumnName::kAccepted, CWorkbook::kMaxColumns},
        {"", PointTable::ColumnName::kEmpty, 0},       {"a1", PointTable::ColumnName::kIllegal, 0},
        {"A1", PointTable::ColumnName::kIllegal, 0},   {"a", PointTable::ColumnName::kIllegal, 0},
        {" A", PointTable::ColumnName::kIllegal, 0},
    };
    for (const TColumn& c : columns) {
        // 99 is a marker; the index is only checked for accepted names.
        uint32_t index = 99;
        EXPECT_EQ(PointTable::ParseColumnName(c.name, index), c.result) << c.name;
        if (c.result == PointTable::ColumnName::kAccepted) {
            EXPECT_EQ(index, c.index) << c.name;
        }
    }

    struct TNumber {
        const char* text;
        std::optional<int32_t> number;
    };
    // A number is read from the front of the text after leading spaces. A sign is allowed, the
    // fraction and any trailing text are dropped, and a value outside int32 gives no number.
    const TNumber numbers[] = {{"12", 12},          {"12.7", 12},         {" -3x", -3},
                               {"+5", 5},           {"abc", std::nullopt}, {"", std::nullopt},
                               {"-", std::nullopt}, {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN},
                               {"2147483648", std::nullopt}, {"99999999999999999999", std::nullopt}};
    for (const TNumber& n : numbers)
        EXPECT_EQ(PointTable::ParsePointNumber(n.text), n.number) << n.text;

    EXPECT_DOUBLE_EQ(PointTable::ParseCoefficient("2.5"), 2.5);
    EXPECT_DOUBLE_EQ(PointTable::ParseCoefficient(" 1e-3x"), 0.001);
    EXPECT_DOUBLE_EQ(PointTable::ParseCoefficient("+4"), 4.0);
    // A zero, negative zero, empty or non-numeric coefficient is taken as 1.0; text after a number
    // is ignored, as in 1e-3x.
    for (const char* one : {"0", "", "abc", "-0", "+"})
        EXPECT_DOUBLE_EQ(PointTable::ParseCoefficient(one), 1.0) << one;

    // Numbers print without a trailing .0 and without an exponent for 1e20, and 0.1 + 0.2 prints
    // as 0.3.
    EXPECT_EQ(CWorkbook::NumberText(12.0), "12");
    EXPECT_EQ(CWorkbook::NumberText(12.7), "12.7");
    EXPECT_EQ(CWorkbook::NumberText(1e20), "100000000000000000000");
    EXPECT_EQ(CWorkbook::NumberText(0.1 + 0.2), "0.3");
    // Serials count days: 45296 is 2024-01-05, and .5 adds noon. A serial below 1 gives only the
    // time, and with the 1904 flag serial 1 is 1904-01-02. Serials 59 and 61 are 1900-02-28 and
    // 1900-03-01. Negative or huge serials give an empty text.
    EXPECT_EQ(CWorkbook::DateText(45296, false), "2024-01-05");
    EXPECT_EQ(CWorkbook::DateText(45296.5, false), "2024-01-05 12:00:00");
    EXPECT_EQ(CWorkbook::DateText(0.25, false), "06:00:00");
    EXPECT_EQ(CWorkbook::DateText(0, true) , "00:00:00");
    EXPECT_EQ(CWorkbook::DateText(1, true), "1904-01-02");
    EXPECT_EQ(CWorkbook::DateText(59, false), "1900-02-28");
    EXPECT_EQ(CWorkbook::DateText(61, false), "1900-03-01");
    EXPECT_EQ(CWorkbook::DateText(-1, false), "");
    EXPECT_EQ(CWorkbook::DateText(1e12, false), "");
}

TEST_F(PointTableTest, RecordsGoToMatchingPointsOfTheKindWithTheirCoefficient)
{
    fakeproto::CFakeDevice device;
    for (int32_t n : {4, 5, 12})
        device.m_yc.GetOrCreateInfo(n);
    device.m_yx.GetOrCreateInfo(4);
    const std::vector<ImportRecord> records{{4, "四", 2.5}, {12, "十二", 1.0}, {12, "后十二", 3.0}, {99, "无", 7.0}};
    // The records for 4, 12 and the second 12 match telemetry points, so 3 are applied. 99 has no
    // point and none is created, as the count of 3 checks. The later record for 12 wins, name and
    // coefficient. Point 5, without a record, keeps its empty name.
    EXPECT_EQ(PointTable::ApplyRecords(&device, kInfoYc, records), 3);
    IInfo* four = device.m_yc.FindInfo(4);
    EXPECT_STREQ(four->GetName(), "四");
    Variant coefficient;
    ASSERT_TRUE(four->GetProperty(kPropCoefficient, &coefficient));
    EXPECT_DOUBLE_EQ(coefficient.GetDouble(), 2.5);
    EXPECT_STREQ(device.m_yc.FindInfo(12)->GetName(), "后十二");
    ASSERT_TRUE(device.m_yc.FindInfo(12)->GetProperty(kPropCoefficient, &coefficient));
    EXPECT_DOUBLE_EQ(coefficient.GetDouble(), 3.0);
    EXPECT_STREQ(device.m_yc.FindInfo(5)->GetName(), "");
    EXPECT_EQ(device.m_yc.GetCount(), 3);
    // Telesignal leaves telemetry alone; a kind without a manager writes nothing.
    EXPECT_EQ(PointTable::ApplyRecords(&device, kInfoYx, {{4, "遥信四", 9.0}}), 1);
    EXPECT_STREQ(device.m_yx.FindInfo(4)->GetName(), "遥信四");
    EXPECT_STREQ(four->GetName(), "四");
    EXPECT_EQ(PointTable::ApplyRecords(&device, kInfoYk, records), 0);
}

TEST_F(PointTableTest, SheetNamesOfDevices)
{
    const std::vector<std::string> names = PointTable::SheetNamesFor(
        {"终端1", "a[b]:c*d?e/f\\g", "终端1", "TERMINAL", "terminal", "", "'quoted'",
         "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三", "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三"});
    EXPECT_EQ(names, (std::vector<std::string>{"终端1", "a_b__c_d_e_f_g", "终端1(2)", "TERMINAL", "terminal(2)",
                                               "Sheet", "_quoted_", "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一",
                                               "一二三四五六七八九十一二三四五六七八九十一二三四五六七八(2)"}));
}

TEST_F(PointTableTest, ExportIsReadBackByOpenpyxlAndByTheImport)
{
    fakeproto::CFakeProtocol protocol;
    // Two devices with the same name containing a slash. Each has telemetry 7 and 3, with 7 named
    // and scaled by 0.5 and 3 unnamed, plus one telesignal 2.
    for (const char* name : {"终端/一", "终端/一"}) {
        auto* device = static_cast<fakeproto::CFakeDevice*>(protocol.NewDevice());
        device->SetName(name);
        device->m_address = int32_t(protocol.GetDeviceCount() + 1);
        ASSERT_TRUE(protocol.CommitNewDevice());
        // The committed device is read back from the protocol and filled there.
        device = static_cast<fakeproto::CFakeDevice*>(protocol.GetDevice(protocol.GetDeviceCount() - 1));
        for (int32_t n : {7, 3})
            device->m_yc.GetOrCreateInfo(n)->SetName(n == 7 ? "七号" : "");
        const Variant coefficient = Variant::FromR8(0.5);
        device->m_yc.FindInfo(7)->SetProperty(kPropCoefficient, &coefficient);
        device->m_yx.GetOrCreateInfo(2)->SetName("开关");
    }
    const QString path = Path("export.xlsx");
    std::string error;
    ASSERT_TRUE(PointTable::Export(path.toStdString(), &protocol, kInfoYc, error)) << error;

    bool ok = false;
    const QJsonObject read = booktest::ReadBook(path, &ok);
    ASSERT_TRUE(ok);
    // The slash becomes _, and the second device gets (2), in device order.
    EXPECT_EQ(read["order"].toArray(), (QJsonArray{"终端_一", "终端_一(2)"}));
    // Point 3 comes before 7; its empty name is an empty cell, and its unset coefficient is
    // written as 1.
    const QJsonArray sheet = read["sheets"].toObject()["终端_一"].toArray();
    // The manager's order; numbers as numbers; the coefficient of each point.
    EXPECT_EQ(sheet, (QJsonArray{QJsonArray{"点号", "名称", "系数"}, QJsonArray{3, QJsonValue(), 1},
                                 QJsonArray{7, "七号", 0.5}}));

    // Our import of it, columns A, B, C, gives the names and coefficients back.
    const std::unique_ptr<CWorkbook> book = CWorkbook::Open(path.toStdString(), error);
    ASSERT_TRUE(book) << error;
    std::vector<TSheetRow> rows;
    // Only point 7 comes back as a record from the second sheet, since point 3 has no name.
    ASSERT_TRUE(book->ReadColumns("终端_一(2)", PointTable::QueryColumns(kInfoYc, 0, 1, 2), rows, error));
    const std::vector<ImportRecord> records = PointTable::RecordsOf(rows, kInfoYc);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].number, 7);
    EXPECT_EQ(records[0].name, "七号");
    EXPECT_DOUBLE_EQ(records[0].coefficient, 0.5);

    // Telesignal: two columns.
    ASSERT_TRUE(PointTable::Export(path.toStdString(), &protocol, kInfoYx, error)) << error;
    // Exporting again overwrites the same file; the telesignal sheet has no coefficient column.
    EXPECT_EQ(booktest::ReadBook(path, &ok)["sheets"].toObject()["终端_一"].toArray(),
              (QJsonArray{QJsonArray{"点号", "名称"}, QJsonArray{2, "开关"}}));
    // No temporary file stays behind; a folder that does not exist is refused.
    EXPECT_EQ(QDir(s_dir->path()).entryList({"export.xlsx.*"}, QDir::Files).size(), 0);
    EXPECT_FALSE(PointTable::Export(Path("none/x.xlsx").toStdString(), &protocol, kInfoYc, error));
    EXPECT_FALSE(error.empty());
}

// Writes a zip archive of the given parts (stored, not compressed, unless compress).
bool WriteZip(const QString& path, const std::vector<std::pair<std::string, std::string>>& parts)
{
    int code = 0;
    zip_t* archive = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (archive == nullptr)
        return false;
    for (const auto& [name, data] : parts) {
        // With freep 0 libzip neither frees nor copies data, so it must stay alive until zip_close
        // writes the archive; parts outlives both calls.
        zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
        if (source == nullptr || zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE) < 0)
            return false;
    }
    return zip_close(archive) == 0;
}

TEST_F(PointTableTest, MalformedWorkbooksEndWithAReason)
{
    const std::string workbook =
        R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
        R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
        R"(<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)";
    const std::string rels =
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" )"
        R"(Target="worksheets/sheet1.xml"/></Relationships>)";
    const auto sheet = [](const std::string& data) {
        return R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" + data +
               "</sheetData></worksheet>";
    };
    struct TCase {
        const char* name;
        std::vector<std::pair<std::string, std::string>> parts;
        bool opens;
    };
    // One byte over kMaxPartBytes, so the sheet part is refused for its size alone.
    const std::string bomb(CXlsxWorkbook::kMaxPartBytes + 1, ' ');
    // opens tells whether the fault stops Open or only the reading of sheet S; either way an error
    // text must be set. Row 1048577 is one past the last xlsx row. XFE is one past XFD, index
    // 16384. The shared string index 5 has no string table to point into.
    const TCase cases[] = {
        {"no workbook part", {{"xl/other.xml", "<a/>"}}, false},
        {"broken workbook XML", {{"xl/workbook.xml", "<workbook><sheets><sheet name="}}, false},
        {"row beyond the sheet", {{"xl/workbook.xml", workbook}, {"xl/_rels/workbook.xml.rels", rels},
                                  {"xl/worksheets/sheet1.xml", sheet(R"(<row r="1048577"><c r="A1"><v>1</v></c></row>)")}},
         true},
        {"cell beyond the sheet", {{"xl/workbook.xml", workbook}, {"xl/_rels/workbook.xml.rels", rels},
                                   {"xl/worksheets/sheet1.xml", sheet(R"(<row><c r="XFE1"><v>1</v></c></row>)")}},
         true},
        {"malformed reference", {{"xl/workbook.xml", workbook}, {"xl/_rels/workbook.xml.rels", rels},
                                 {"xl/worksheets/sheet1.xml", sheet(R"(<row><c r="1A"><v>1</v></c></row>)")}},
         true},
        {"shared string out of range", {{"xl/workbook.xml", workbook}, {"xl/_rels/workbook.xml.rels", rels},
                                        {"xl/worksheets/sheet1.xml", sheet(R"(<row><c r="A1" t="s"><v>5</v></c></row>)")}},
         true},
        {"sheet part missing", {{"xl/workbook.xml", workbook}, {"xl/_rels/workbook.xml.rels", rels}}, true},
        {"oversized part", {{"xl/workbook.xml", workbook}, {"xl/_rels/workbook.xml.rels", rels},
                            {"xl/worksheets/sheet1.xml", bomb}},
         true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same file, truncating the previous archive.
        const QString path = Path("bad.xlsx");
        ASSERT_TRUE(WriteZip(path, c.parts));
        std::string error;
        std::unique_ptr<CWorkbook> book = CWorkbook::Open(path.toStdString(), error);
        ASSERT_EQ(bool(book), c.opens) << error;
        if (book) {
            std::vector<TSheetRow> rows;
            // The error is cleared so the check below sees the reason from reading the sheet, not
            // from opening.
            error.clear();
            EXPECT_FALSE(book->ReadColumns("S", {0, 1}, rows, error));
        }
        EXPECT_FALSE(error.empty());
    }

    // Not a workbook, truncated archives and compound files, a missing file.
    QFile text(Path("plain.xls"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("just text");
    text.close();
    for (const char* file : {"shared.xlsx", "book.xls"}) {
        QFile whole(Path(file));
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        // Each file is cut after 8 bytes, at half and one byte short. Open may fail or succeed,
        // but then reading the point sheet must fail, and an error text is required either way.
        for (qsizetype cut : {qsizetype(8), bytes.size() / 2, bytes.size() - 1}) {
            QFile part(Path("cut.bin"));
            ASSERT_TRUE(part.open(QIODevice::WriteOnly | QIODevice::Truncate));
            part.write(bytes.left(cut));
            part.close();
            std::string error;
            std::unique_ptr<CWorkbook> book = CWorkbook::Open(Path("cut.bin").toStdString(), error);
            std::vector<TSheetRow> rows;
            if (book) {
                EXPECT_FALSE(book->ReadColumns("点表", {0, 1}, rows, error)) << file << " " << cut;
            }
            EXPECT_FALSE(error.empty()) << file << " " << cut;
        }
    }
    // An ".xls" whose sheet claims more cells than the cap, and one whose record runs
    // past the stream, are refused by our checks before libfreexl sees them.
    static const char kPatch[] =
        "import sys\n"
        "data = bytearray(open(sys.argv[1], 'rb').read())\n"
        "at = data.find(bytes([0x00, 0x02, 0x0e, 0x00]))\n"
        "assert at > 0\n"
        "if sys.argv[3] == 'dimensions':\n"
        "    data[at + 8:at + 12] = (65536).to_bytes(4, 'little')\n"
        "    data[at + 14:at + 16] = (256).to_bytes(2, 'little')\n"
        "else:\n"
        "    data[at + 2:at + 4] = (0x2000).to_bytes(2, 'little')\n"
        "open(sys.argv[2], 'wb').write(data)\n";
    // Each patch mode writes patched.xls from book.xls and must make Open fail with the paired
    // reason in the error.
    const std::pair<const char*, const char*> patches[] = {{"dimensions", "工作表过大"}, {"length", "记录格式错误"}};
    for (const auto& [patch, reason] : patches) {
        QProcess python;
        python.start("/usr/bin/python3", {"-c", kPatch, Path("book.xls"), Path("patched.xls"), patch});
        ASSERT_TRUE(python.waitForFinished(60000));
        ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().constData();
        std::string error;
        EXPECT_FALSE(CWorkbook::Open(Path("patched.xls").toStdString(), error)) << patch;
        EXPECT_NE(error.find(reason), std::string::npos) << error;
    }

    // A named pipe under an xlsx name, the plain text file under an xls name, a missing file and
    // the folder itself must each fail with a reason.
    ASSERT_EQ(mkfifo(Path("pipe.xlsx").toUtf8().constData(), 0600), 0);
    for (const char* file : {"plain.xls", "missing.xlsx", "pipe.xlsx", "."}) {
        std::string error;
        EXPECT_FALSE(CWorkbook::Open(Path(file).toStdString(), error)) << file;
        EXPECT_FALSE(error.empty()) << file;
    }
}

} // namespace
