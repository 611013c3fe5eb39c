// Point-table rules (see pointtable.h).
#include "host/pointtable/pointtable.h"

#include "framework/info.h"
#include "host/pointtable/pointtabletexts.h"

#include <QFileInfo>
#include <QSet>
#include <QString>

#include <xlsxwriter.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Counted in code points by Cut.
constexpr size_t kMaxSheetName = 31;
constexpr char kSheetNameForbidden[] = "[]:*?/\\";
constexpr char kSheetNameFallback[] = "Sheet";
// Rows and columns are zero-based for libxlsxwriter; points start on the row after the header.
constexpr int32_t kHeaderRow = 0;
constexpr uint16_t kNumberColumn = 0;
constexpr uint16_t kNameColumn = 1;
constexpr uint16_t kCoefficientColumn = 2;
constexpr double kNumberColumnWidth = 10;
constexpr double kNameColumnWidth = 40;

// The first count code points of text.
QString Cut(const QString& text, size_t count)
{
    // Counts UCS-4 code points, so a character outside the Basic Multilingual Plane counts once
    // and is never split into half a surrogate pair.
    const QList<uint> points = text.toUcs4();
    if (size_t(points.size()) <= count)
        return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), qsizetype(count));
}

// A text that is valid UTF-8, as the workbook's XML needs.
std::string ValidUtf8(const char* text)
{
    // fromUtf8 replaces invalid sequences, so the round trip yields valid UTF-8; null gives an
    // empty text.
    return text != nullptr ? QString::fromUtf8(text).toStdString() : std::string();
}

} // namespace

namespace PointTable {

ColumnName ParseColumnName(const std::string& name, uint32_t& index)
{
    index = 0;
    if (name.empty())
        return ColumnName::kEmpty;
    uint64_t value = 0;
    for (const char c : name) {
        if (c < 'A' || c > 'Z')
            return ColumnName::kIllegal;
        // Base 26 without a zero digit: "Z" gives 26 and index 25, "AA" gives 1*26+1 = 27 and
        // index 26; capping at kMaxColumns + 1 keeps long names from overflowing.
        value = std::min<uint64_t>(value * 26 + uint64_t(c - 'A' + 1), uint64_t(CWorkbook::kMaxColumns) + 1);
    }
    index = uint32_t(value - 1);
    return ColumnName::kAccepted;
}

std::optional<int32_t> ParsePointNumber(const std::string& text)
{
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    const size_t digits = at;
    int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        // Stops once the magnitude passes 2147483648, the most INT32_MIN needs, so long digit
        // strings cannot overflow int64_t.
        if (value > int64_t(INT32_MAX) + 1)
            return std::nullopt;
    }
    if (at == digits)
        return std::nullopt;
    value = negative ? -value : value;
    // Example: "-2147483648" is accepted, "+2147483648" fails here, and " 12ab" gives 12.
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return int32_t(value);
}

double ParseCoefficient(const std::string& text)
{
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    // from_chars takes no leading '+', so one is skipped, but not before '-', so "+-5" fails and
    // gives 1.0 rather than -5.
    if (at < text.size() && text[at] == '+' && (at + 1 == text.size() || text[at + 1] != '-'))
        ++at;
    double value = 0;
    const std::from_chars_result parsed = std::from_chars(text.data() + at, text.data() + text.size(), value);
    if (parsed.ec != std::errc())
        value = 0;
    // A text that does not read and an explicit "0" both give 1.0.
    return value == 0 ? 1.0 : value;
}

std::vector<uint32_t> QueryColumns(int32_t kind, uint32_t number, uint32_t name, uint32_t coefficient)
{
    if (kind == kInfoYc)
        return {number, name, coefficient};
    return {number, name};
}

std::vector<ImportRecord> RecordsOf(const std::vector<TSheetRow>& rows, int32_t kind)
{
    std::vector<ImportRecord> records;
    for (const TSheetRow& row : rows) {
        // Rows need a number and a name cell; a telemetry row without a third cell keeps the
        // coefficient 1.0.
        if (row.cells.size() < 2 || row.cells[0].empty())
            continue;
        const std::optional<int32_t> number = ParsePointNumber(row.cells[0]);
        if (!number || row.cells[1].empty())
            continue;
        ImportRecord record{*number, row.cells[1], 1.0};
        if (kind == kInfoYc && row.cells.size() > 2)
            record.coefficient = ParseCoefficient(row.cells[2]);
        records.push_back(std::move(record));
    }
    return records;
}

int ApplyRecords(IDevice* device, int32_t kind, const std::vector<ImportRecord>& records)
{
    IInfoMgr* points = device != nullptr ? device->GetInfoMgr(kind) : nullptr;
    if (points == nullptr)
        return 0;
    int written = 0;
    for (const ImportRecord& record : records) {
        // Records whose number matches no point are skipped and not counted; a number repeated in
        // the records is written and counted once per record.
        IInfo* point = points->FindInfo(record.number);
        if (point == nullptr)
            continue;
        point->SetName(record.name.c_str());
        if (kind == kInfoYc) {
            const Variant coefficient = Variant::FromR8(record.coefficient);
            point->SetProperty(kPropCoefficient, &coefficient);
        }
        ++written;
    }
    return written;
}

std::vector<std::string> SheetNamesFor(const std::vector<std::string>& deviceNames)
{
    std::vector<std::string> names;
    QSet<QString> taken;
    for (const std::string& device : deviceNames) {
        QString base = QString::fromUtf8(device);
        // The < 0x80 test keeps a non-ASCII character whose low byte matches the forbidden set,
        // such as U+015B with low byte '[', from being replaced.
        for (QChar& c : base) {
            if (std::string_view(kSheetNameForbidden).find(char(c.unicode())) != std::string_view::npos &&
                c.unicode() < 0x80)
                c = QLatin1Char('_');
        }
        base = Cut(base, kMaxSheetName);
        // Apostrophes are checked after cutting, since the cut can leave one at the end.
        if (base.startsWith(QLatin1Char('\'')))
            base[0] = QLatin1Char('_');
        if (base.endsWith(QLatin1Char('\'')))
            base[base.size() - 1] = QLatin1Char('_');
        if (base.isEmpty())
            base = QString::fromLatin1(kSheetNameFallback);
        QString name = base;
        // Case-folded comparison makes "Dev" and "DEV" collide: the second becomes "DEV(2)", a
        // third "DEV(3)"; the base is cut so name and suffix stay within 31, e.g. 28 code points
        // plus "(2)".
        for (int n = 2; taken.contains(name.toCaseFolded()); ++n) {
            const QString suffix = QStringLiteral("(%1)").arg(n);
            name = Cut(base, kMaxSheetName - size_t(suffix.size())) + suffix;
        }
        taken.insert(name.toCaseFolded());
        names.push_back(name.toStdString());
    }
    return names;
}

bool Export(const std::string& path, IProtocol* protocol, int32_t kind, std::string& error)
{
    // The temporary file lies beside path so the final rename stays on one file system and
    // replaces path in one step, leaving an existing file untouched until then.
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = FormatText(PointTableTexts::kWriteFailed, (path + ": " + std::strerror(errno)).c_str());
        return false;
    }
    ::close(fd);
    // A new file gets the permissions the user's mask allows, not mkstemp's own.
    const mode_t mask = umask(0);
    // umask can only be read by setting it, so it is set to 0 and restored at once.
    umask(mask);
    chmod(temporary.c_str(), 0666 & ~mask);
    lxw_workbook* book = workbook_new(temporary.c_str());
    if (book == nullptr) {
        std::remove(temporary.c_str());
        error = FormatText(PointTableTexts::kWriteFailed, path.c_str());
        return false;
    }
    std::vector<IDevice*> devices;
    std::vector<std::string> deviceNames;
    // Devices are numbered from 0 until GetDevice returns null; a null protocol gives no devices
    // and an empty workbook.
    for (int32_t d = 0; protocol != nullptr && protocol->GetDevice(d) != nullptr; ++d) {
        devices.push_back(protocol->GetDevice(d));
        deviceNames.push_back(ValidUtf8(devices.back()->GetName()));
    }
    const std::vector<std::string> sheetNames = SheetNamesFor(deviceNames);
    lxw_error failure = LXW_NO_ERROR;
    // Keeps the first error only, so later writes cannot mask the reason reported.
    const auto check = [&failure](lxw_error result) {
        if (failure == LXW_NO_ERROR)
            failure = result;
    };
    for (size_t d = 0; d < devices.size() && failure == LXW_NO_ERROR; ++d) {
        lxw_worksheet* sheet = workbook_add_worksheet(book, sheetNames[d].c_str());
        // A refused sheet is reported as a name already used; the loop stops, but the workbook is
        // still closed below.
        if (sheet == nullptr) {
            failure = LXW_ERROR_SHEETNAME_ALREADY_USED;
            break;
        }
        worksheet_set_column(sheet, kNumberColumn, kNumberColumn, kNumberColumnWidth, nullptr);
        worksheet_set_column(sheet, kNameColumn, kNameColumn, kNameColumnWidth, nullptr);
        check(worksheet_write_string(sheet, kHeaderRow, kNumberColumn, PointTableTexts::kNumber, nullptr));
        check(worksheet_write_string(sheet, kHeaderRow, kNameColumn, PointTableTexts::kName, nullptr));
        if (kind == kInfoYc)
            check(worksheet_write_string(sheet, kHeaderRow, kCoefficientColumn, PointTableTexts::kCoefficient,
                                         nullptr));
        IInfoMgr* points = devices[d]->GetInfoMgr(kind);
        lxw_row_t row = kHeaderRow + 1;
        // Points are read by position until GetInfo returns null, one row each below the header.
        for (int32_t i = 0; points != nullptr && failure == LXW_NO_ERROR; ++i) {
            IInfo* point = points->GetInfo(i);
            if (point == nullptr)
                break;
            check(worksheet_write_number(sheet, row, kNumberColumn, point->GetAddress(), nullptr));
            const std::string name = ValidUtf8(point->GetName());
            if (!name.empty())
                check(worksheet_write_string(sheet, row, kNameColumn, name.c_str(), nullptr));
            Variant coefficient;
            double value = 0;
            // A coefficient cell is written only when the point has the property and it converts
            // to a double; otherwise the cell stays blank.
            if (kind == kInfoYc && point->GetProperty(kPropCoefficient, &coefficient) &&
                coefficient.ToDouble(value) == VarResult::Ok)
                check(worksheet_write_number(sheet, row, kCoefficientColumn, value, nullptr));
            ++row;
        }
    }
    // Closing happens even after a failure so the workbook is freed; its error counts only when
    // nothing failed before.
    const lxw_error closed = workbook_close(book);
    if (failure == LXW_NO_ERROR)
        failure = closed;
    // Only a complete workbook replaces path; a failed rename reports errno's text and removes the
    // temporary file.
    if (failure == LXW_NO_ERROR && std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = FormatText(PointTableTexts::kWriteFailed, (path + ": " + std::strerror(errno)).c_str());
        std::remove(temporary.c_str());
        return false;
    }
    // Any writer failure removes the temporary file and reports libxlsxwriter's text for the first
    // error.
    if (failure != LXW_NO_ERROR) {
        error = FormatText(PointTableTexts::kWriteFailed, lxw_strerror(failure));
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace PointTable
