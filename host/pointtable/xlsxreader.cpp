// ".xlsx" reader (see xlsxreader.h).
#include "host/pointtable/xlsxreader.h"

#include "host/pointtable/pointtabletexts.h"

#include <QIODevice>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <zip.h>

#include <algorithm>

namespace {

// The workbook part is always read from this fixed name and is not found through the package
// relationships.
constexpr char kWorkbookPart[] = "xl/workbook.xml";
// These are the workbook's relationships. They map sheet ids to worksheet parts and may replace
// the default shared strings and styles part names.
constexpr char kWorkbookRels[] = "xl/_rels/workbook.xml.rels";
// Relative relationship targets are resolved against this folder.
constexpr char kPartFolder[] = "xl/";
// These are matched as suffixes of a relationship's Type, so any prefix before them is accepted.
constexpr char kWorksheetType[] = "/worksheet";
constexpr char kSharedStringsType[] = "/sharedStrings";
constexpr char kStylesType[] = "/styles";

// The ranges of number formats built into Excel that show a date or a time, the East
// Asian ones included.
struct TFormatRange {
    uint32_t first;
    uint32_t last;
};
// The ranges are inclusive, so 14 and 22 count as dates while 23 through 26 do not.
constexpr TFormatRange kBuiltInDateFormats[] = {{14, 22}, {27, 36}, {45, 47}, {50, 58}};

// Used only for ids that no numFmt element of the styles part defines.
bool IsBuiltInDateFormat(uint32_t id)
{
    return std::any_of(std::begin(kBuiltInDateFormats), std::end(kBuiltInDateFormats),
                       [id](const TFormatRange& range) { return id >= range.first && id <= range.last; });
}

// A format code shows a date when, outside quoted text, escapes and bracketed colours or
// conditions, it holds a day, month, year, hour or second letter.
bool IsDateFormatCode(const QString& code)
{
    // Examples: "yyyy-mm-dd" is a date at its first letter. "0.00" and "General" hold none of the
    // letters. "[Red]0" has only a colour in brackets. "[h]:mm" is an elapsed time. "\d0" escapes
    // its d.
    bool quoted = false;
    bool bracket = false;
    QString bracketText;
    for (int i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (quoted) {
            // Inside quotes every character is skipped until the closing quote ends the quoted
            // text.
            quoted = c != QLatin1Char('"');
            continue;
        }
        if (bracket) {
            if (c == QLatin1Char(']')) {
                bracket = false;
                // Elapsed time: [h], [mm], [ss].
                if (!bracketText.isEmpty() && QStringLiteral("hms").contains(bracketText[0].toLower()))
                    return true;
            } else {
                // Bracket contents are collected only so their first letter can be tested when the
                // bracket closes.
                bracketText += c;
            }
            continue;
        }
        // Letters are compared in lower case, so "D" and "YYYY" count too.
        switch (c.toLower().unicode()) {
        case '"':
            quoted = true;
            break;
        case '[':
            bracket = true;
            bracketText.clear();
            break;
        case '\\':
        case '_':
        case '*':
            // The character after a backslash, underscore or asterisk is skipped, so "\d" is no
            // day.
            ++i;
            break;
        case 'y':
        case 'm': // months or minutes
        case 'd':
        case 'h':
        case 's':
            return true;
        default:
            break;
        }
    }
    return false;
}

// "_xHHHH_" stands for the character HHHH in the texts of a workbook.
QString DecodeEscapes(QString text)
{
    // Text without "_x" is returned unchanged, which avoids the regular expression.
    if (!text.contains(QLatin1String("_x")))
        return text;
    // An escape needs exactly four hex digits between "_x" and "_". For example, "_x0041_" becomes
    // U+0041, while "_x41_" and a lone "_x" stay as written.
    static const QRegularExpression kEscape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    qsizetype last = 0;
    for (auto it = kEscape.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += text.mid(last, match.capturedStart() - last);
        // Each four-digit code becomes a single UTF-16 unit.
        out += QChar(char16_t(match.captured(1).toUShort(nullptr, 16)));
        last = match.capturedEnd();
    }
    out += text.mid(last);
    return out;
}

// A cell reference such as "AB12": column and row from 0; false when malformed or
// beyond the sheet limits.
bool ParseCellReference(QStringView ref, uint32_t& column, uint32_t& row)
{
    // Letters count in base 26 with A as 1. For "AB12", that gives 1*26+2 = 28, so column 27 and
    // row 11. "XFD" is 16384, the last column.
    qsizetype i = 0;
    uint64_t col = 0;
    while (i < ref.size() && ref[i] >= QLatin1Char('A') && ref[i] <= QLatin1Char('Z')) {
        col = col * 26 + uint64_t(ref[i].unicode() - 'A' + 1);
        // Checked at each letter, so a long run of letters fails at once and col cannot overflow.
        if (col > CWorkbook::kMaxColumns)
            return false;
        ++i;
    }
    uint64_t number = 0;
    const qsizetype digits = i;
    while (i < ref.size() && ref[i] >= QLatin1Char('0') && ref[i] <= QLatin1Char('9')) {
        number = number * 10 + uint64_t(ref[i].unicode() - '0');
        if (number > CWorkbook::kMaxRows)
            return false;
        ++i;
    }
    // Rejects references with no letters, no digits, anything after the digits (lower-case letters
    // included), or row 0.
    if (col == 0 || i == digits || i != ref.size() || number == 0)
        return false;
    column = uint32_t(col - 1);
    row = uint32_t(number - 1);
    return true;
}

// A part name from a relationship target: relative to "xl/" unless it begins with "/",
// with "." and ".." segments resolved inside the archive.
std::string ResolveTarget(const QString& target)
{
    // Example: "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml", and "/xl/styles.xml"
    // becomes "xl/styles.xml".
    const QString joined = target.startsWith(QLatin1Char('/')) ? target.mid(1)
                                                                : QString::fromLatin1(kPartFolder) + target;
    QStringList parts;
    // Empty segments from doubled or trailing slashes are skipped.
    for (const QString& part : joined.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // A ".." at the root is dropped, so "../../x.xml" resolves to "x.xml" and no name climbs
        // above the archive root.
        if (part == QLatin1String(".."))
        {
            if (!parts.isEmpty())
                parts.removeLast();
        } else if (part != QLatin1String(".")) {
            parts << part;
        }
    }
    return parts.join(QLatin1Char('/')).toStdString();
}

// The text of the <t> elements below the current element (a shared string or an inline
// string), rich runs joined, phonetic runs left out.
QString ReadRichText(QXmlStreamReader& xml)
{
    // The caller must leave the reader on the start element whose text is wanted. On return the
    // reader is past that element's end.
    QString text;
    // depth counts open elements other than <t> and <rPh>. Those two are consumed whole by
    // readElementText and skipCurrentElement, so they never change it.
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (xml.name() == QLatin1String("rPh")) {
                xml.skipCurrentElement();
            } else if (xml.name() == QLatin1String("t")) {
                text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
            } else {
                ++depth;
            }
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    // Escapes are decoded once, after all runs are joined.
    return DecodeEscapes(text);
}

bool IsTrue(QStringView value)
{
    // The test is case-sensitive: only "1" and "true" count, and any other value, including an
    // empty one, is false.
    return value == QLatin1String("1") || value == QLatin1String("true");
}

} // namespace

// One part of the archive as a sequential device for the XML reader, unpacked as it is
// read and failing once it passes kMaxPartBytes or the archive reports an error.
class CXlsxWorkbook::TPartReader : public QIODevice {
public:
    // The archive stays owned by the workbook; this reader closes only the part it opens.
    TPartReader(zip* archive, std::string name) : m_archive(archive), m_name(std::move(name)) {}
    ~TPartReader() override
    {
        if (m_file != nullptr)
            zip_fclose(m_file);
    }

    // false when the part is missing (error then empty) or cannot be opened.
    bool Open(std::string& error)
    {
        // Part names are located case-insensitively.
        const zip_int64_t index = zip_name_locate(m_archive, m_name.c_str(), ZIP_FL_NOCASE);
        if (index < 0) {
            // An empty error marks a missing part. Each caller decides whether that is an error or
            // an optional part that is simply absent.
            error.clear();
            return false;
        }
        m_file = zip_fopen_index(m_archive, zip_uint64_t(index), 0);
        if (m_file == nullptr) {
            error = FormatText(PointTableTexts::kBadZip, zip_strerror(m_archive));
            return false;
        }
        // Unbuffered, so each read by the XML parser goes straight to readData.
        return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return true; }
    // Failure also counts as the end, so the XML reader stops asking for data.
    bool atEnd() const override { return m_end || m_failed; }

    // The reason the part could not be read to its end, or empty.
    const std::string& Failure() const { return m_failure; }

    // Parses the whole part with handle called at each start element; false with the
    // reason in error.
    template <class Handler>
    bool Parse(Handler handle, std::string& error)
    {
        // The handler may advance the reader itself, as ReadRichText does. A handler returning
        // false stops the parse with its reason in error.
        QXmlStreamReader xml(this);
        while (!xml.atEnd() && !xml.hasError()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && !handle(xml, error))
                return false;
        }
        // A device failure (an archive error or the size cap) is reported ahead of any XML error
        // the cut-off data leaves.
        if (!m_failure.empty()) {
            error = m_failure;
            return false;
        }
        if (xml.hasError()) {
            error = FormatText(PointTableTexts::kBadXml, m_name.c_str(), xml.errorString().toUtf8().constData());
            return false;
        }
        return true;
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        // After an end or a failure, no more bytes are pulled from the archive, and a failure
        // keeps answering -1.
        if (m_end || m_failed)
            return m_failed ? -1 : 0;
        const zip_int64_t got = zip_fread(m_file, data, zip_uint64_t(maxSize));
        if (got < 0) {
            Fail(FormatText(PointTableTexts::kBadZip, zip_file_strerror(m_file)));
            return -1;
        }
        if (got == 0) {
            m_end = true;
            return 0;
        }
        // Bytes are counted as they are unpacked. A part that expands far beyond its packed size
        // fails as soon as the running total passes kMaxPartBytes, not after it has been read in
        // full.
        m_total += uint64_t(got);
        if (m_total > kMaxPartBytes) {
            Fail(FormatText(PointTableTexts::kPartTooLarge, m_name.c_str()));
            return -1;
        }
        return got;
    }
    // Parts are only read.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    // Once this is set, readData answers -1 from then on, and m_failure keeps the latest reason.
    void Fail(std::string reason)
    {
        m_failed = true;
        m_failure = std::move(reason);
    }

    zip* m_archive;
    std::string m_name;
    zip_file_t* m_file = nullptr;
    uint64_t m_total = 0;
    bool m_end = false;
    bool m_failed = false;
    std::string m_failure;
};

// zip_discard closes the read-only archive without writing anything back.
CXlsxWorkbook::~CXlsxWorkbook()
{
    if (m_zip != nullptr)
        zip_discard(m_zip);
}

std::unique_ptr<CWorkbook> CXlsxWorkbook::Open(const std::string& path, std::string& error)
{
    int code = 0;
    zip* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (archive == nullptr) {
        zip_error_t reason;
        // zip_open reports failure only as a code, which is turned into text through a temporary
        // zip_error_t.
        zip_error_init_with_code(&reason, code);
        error = FormatText(PointTableTexts::kBadZip, zip_error_strerror(&reason));
        zip_error_fini(&reason);
        return nullptr;
    }
    std::unique_ptr<CXlsxWorkbook> book(new CXlsxWorkbook);
    // The book owns the archive from here, so each later failure return frees it through the
    // destructor.
    book->m_zip = archive;
    // Only the workbook and its relationships are read now; shared strings and styles wait for the
    // first ReadColumns.
    if (!book->LoadWorkbook(error))
        return nullptr;
    return book;
}

bool CXlsxWorkbook::LoadWorkbook(std::string& error)
{
    // Sheet relationship ids, kept parallel to m_names until the filtering step at the end.
    std::vector<std::string> ids;
    TPartReader workbook(m_zip, kWorkbookPart);
    if (!workbook.Open(error)) {
        // The workbook part is required, so its absence becomes an error here.
        if (error.empty())
            error = FormatText(PointTableTexts::kMissingPart, kWorkbookPart);
        return false;
    }
    const bool parsed = workbook.Parse(
        [&](QXmlStreamReader& xml, std::string&) {
            if (xml.name() == QLatin1String("workbookPr")) {
                // An absent attribute, or any value other than "1" or "true", selects the 1900
                // date system.
                m_date1904 = IsTrue(xml.attributes().value(QLatin1String("date1904")));
            } else if (xml.name() == QLatin1String("sheet")) {
                QString id;
                for (const QXmlStreamAttribute& attribute : xml.attributes()) {
                    // The relationship id is an attribute named id in some namespace. A plain id
                    // attribute is ignored, and when there are several, the last one wins.
                    if (attribute.name() == QLatin1String("id") && !attribute.namespaceUri().isEmpty())
                        id = attribute.value().toString();
                }
                // Names and ids are pushed together, so index i of each refers to the same sheet.
                m_names.push_back(xml.attributes().value(QLatin1String("name")).toString().toStdString());
                ids.push_back(id.toStdString());
            }
            return true;
        },
        error);
    if (!parsed)
        return false;

    std::map<std::string, std::string> worksheets;
    // Defaults used when the relationships name no shared strings or styles part.
    m_sharedPart = "xl/sharedStrings.xml";
    m_stylesPart = "xl/styles.xml";
    TPartReader rels(m_zip, kWorkbookRels);
    // The relationships part is optional, but a missing part leaves worksheets empty, so the
    // filter below drops every sheet. A part that exists but cannot be opened is an error.
    if (rels.Open(error)) {
        const bool relsParsed = rels.Parse(
            [&](QXmlStreamReader& xml, std::string&) {
                if (xml.name() != QLatin1String("Relationship"))
                    return true;
                const QXmlStreamAttributes attributes = xml.attributes();
                // External targets point outside the archive and are ignored.
                if (attributes.value(QLatin1String("TargetMode")) == QLatin1String("External"))
                    return true;
                const QStringView type = attributes.value(QLatin1String("Type"));
                const std::string target = ResolveTarget(attributes.value(QLatin1String("Target")).toString());
                if (type.endsWith(QLatin1String(kWorksheetType)))
                    worksheets[attributes.value(QLatin1String("Id")).toString().toStdString()] = target;
                else if (type.endsWith(QLatin1String(kSharedStringsType)))
                    m_sharedPart = target;
                else if (type.endsWith(QLatin1String(kStylesType)))
                    m_stylesPart = target;
                return true;
            },
            error);
        if (!relsParsed)
            return false;
    } else if (!error.empty()) {
        return false;
    }

    // Only worksheets are listed; chart sheets and sheets without a part are left out.
    std::vector<std::string> names;
    // ids has the same length as m_names, so ids[i] belongs to the i-th sheet. m_parts grows in
    // step with the names kept.
    for (size_t i = 0; i < m_names.size(); ++i) {
        const auto found = worksheets.find(ids[i]);
        if (found == worksheets.end())
            continue;
        names.push_back(m_names[i]);
        m_parts.push_back(found->second);
    }
    m_names = std::move(names);
    return true;
}

bool CXlsxWorkbook::LoadSharedStrings(std::string& error)
{
    // A missing shared strings part is no error and leaves the table empty. A part that cannot be
    // opened or parsed is an error.
    TPartReader part(m_zip, m_sharedPart);
    if (!part.Open(error))
        return error.empty();
    return part.Parse(
        [&](QXmlStreamReader& xml, std::string&) {
            if (xml.name() == QLatin1String("si"))
                m_shared.push_back(ReadRichText(xml).toStdString());
            return true;
        },
        error);
}

bool CXlsxWorkbook::LoadStyles(std::string& error)
{
    TPartReader part(m_zip, m_stylesPart);
    if (!part.Open(error))
        return error.empty();
    // Maps numFmt ids to whether their code shows a date; these override the built-in ranges.
    std::map<uint32_t, bool> customDates;
    // Holds the numFmtId of each cell format in order, and its position is the style index that a
    // cell's s attribute names.
    std::vector<uint32_t> formats;
    bool inCellXfs = false;
    const bool parsed = part.Parse(
        [&](QXmlStreamReader& xml, std::string&) {
            const QXmlStreamAttributes attributes = xml.attributes();
            if (xml.name() == QLatin1String("numFmt")) {
                const uint32_t id = attributes.value(QLatin1String("numFmtId")).toUInt();
                customDates[id] = IsDateFormatCode(attributes.value(QLatin1String("formatCode")).toString());
            } else if (xml.name() == QLatin1String("cellXfs")) {
                inCellXfs = true;
            } else if (xml.name() == QLatin1String("cellStyleXfs") || xml.name() == QLatin1String("dxfs")) {
                inCellXfs = false;
            } else if (xml.name() == QLatin1String("xf") && inCellXfs) {
                formats.push_back(attributes.value(QLatin1String("numFmtId")).toUInt());
            }
            return true;
        },
        error);
    if (!parsed)
        return false;
    for (uint32_t id : formats) {
        const auto custom = customDates.find(id);
        // Example: a format with numFmtId 14 and no numFmt of that id is a date, while one whose
        // numFmt 164 has the code "0.00" is not.
        m_dateStyles.push_back(custom != customDates.end() ? custom->second : IsBuiltInDateFormat(id));
    }
    return true;
}

bool CXlsxWorkbook::ReadColumns(const std::string& sheet, const std::vector<uint32_t>& columns,
                                std::vector<TSheetRow>& rows, std::string& error)
{
    const auto named = std::find(m_names.begin(), m_names.end(), sheet);
    if (named == m_names.end()) {
        error = FormatText(PointTableTexts::kNoSheet, sheet.c_str());
        return false;
    }
    // Shared strings and styles load on the first read and are kept for every sheet. They are
    // cleared first, so a load that failed on an earlier call starts again from nothing.
    if (!m_loaded) {
        m_shared.clear();
        m_dateStyles.clear();
        if (!LoadSharedStrings(error) || !LoadStyles(error))
            return false;
        m_loaded = true;
    }
    // m_parts was built in step with m_names, so the same index gives the sheet's part.
    const std::string& partName = m_parts[size_t(named - m_names.begin())];
    TPartReader part(m_zip, partName);
    if (!part.Open(error)) {
        if (error.empty())
            error = FormatText(PointTableTexts::kMissingPart, partName.c_str());
        return false;
    }

    // row and column hold the current cell's position, with -1 meaning none yet. rowAdded tells
    // whether rows already ends with an entry for the current row.
    int64_t row = -1;
    int64_t column = -1;
    bool rowAdded = false;
    // The text of the cell at the reader's current <c> element.
    const auto cellText = [&](QXmlStreamReader& xml, std::string& text, std::string& failure) {
        const QXmlStreamAttributes attributes = xml.attributes();
        const QStringView type = attributes.value(QLatin1String("t"));
        const uint32_t style = attributes.value(QLatin1String("s")).toUInt();
        QString value;
        QString inlineText;
        int depth = 1;
        // Consumes the cell's children up to its own end element, so the outer parse resumes after
        // the cell.
        while (depth > 0 && !xml.atEnd()) {
            switch (xml.readNext()) {
            case QXmlStreamReader::StartElement:
                if (xml.name() == QLatin1String("v"))
                    value = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                else if (xml.name() == QLatin1String("is"))
                    inlineText = ReadRichText(xml);
                else
                    xml.skipCurrentElement();
                break;
            case QXmlStreamReader::EndElement:
                --depth;
                break;
            default:
                break;
            }
        }
        // A cell with no <v> is empty, unless it is an inline string, whose text is in <is>.
        if (value.isEmpty() && type != QLatin1String("inlineStr")) {
            text.clear();
        } else if (type == QLatin1String("s")) {
            bool ok = false;
            const uint32_t index = value.trimmed().toUInt(&ok);
            if (!ok || index >= m_shared.size()) {
                failure = FormatText(PointTableTexts::kBadCell, value.toUtf8().constData());
                return false;
            }
            text = m_shared[index];
        } else if (type == QLatin1String("inlineStr")) {
            text = inlineText.toStdString();
        } else if (type == QLatin1String("str") || type == QLatin1String("d")) {
            text = DecodeEscapes(value).toStdString();
        } else if (type == QLatin1String("b")) {
            text = IsTrue(value.trimmed()) ? "1" : "0";
        } else if (type == QLatin1String("e")) {
            text.clear();
        } else {
            // Any other type is read as a number. It is shown as a date only when its style is a
            // date format and DateText accepts it: 45000.5 in a date style becomes a date and
            // noon, while -1 falls back to the number text. A style past the table counts as no
            // date, and an unparsable value is kept as written.
            bool ok = false;
            const double number = value.trimmed().toDouble(&ok);
            if (!ok)
                text = value.toStdString();
            else if (style < m_dateStyles.size() && m_dateStyles[style] && !DateText(number, m_date1904).empty())
                text = DateText(number, m_date1904);
            else
                text = NumberText(number);
        }
        return true;
    };

    return part.Parse(
        [&](QXmlStreamReader& xml, std::string& failure) {
            if (xml.name() == QLatin1String("row")) {
                const QStringView r = xml.attributes().value(QLatin1String("r"));
                // A row without r follows the previous one; a row with r jumps to r - 1, so r="5"
                // is row index 4.
                if (r.isEmpty()) {
                    ++row;
                } else {
                    bool ok = false;
                    const uint32_t number = r.toUInt(&ok);
                    if (!ok || number == 0 || number > kMaxRows) {
                        failure = FormatText(PointTableTexts::kBadCell, r.toUtf8().constData());
                        return false;
                    }
                    row = int64_t(number) - 1;
                }
                // Catches a row without r that follows row index 1048575.
                if (row >= int64_t(kMaxRows)) {
                    failure = FormatText(PointTableTexts::kBadCell, r.toUtf8().constData());
                    return false;
                }
                // Cells without r count from column 0 again in each new row.
                column = -1;
                rowAdded = false;
                return true;
            }
            if (xml.name() != QLatin1String("c"))
                return true;
            // A cell that comes before any <row> is placed in row 0.
            if (row < 0)
                row = 0;
            const QStringView r = xml.attributes().value(QLatin1String("r"));
            if (r.isEmpty()) {
                // A cell without r takes the column after the previous cell in the row.
                if (++column >= int64_t(kMaxColumns)) {
                    failure = FormatText(PointTableTexts::kBadCell, "");
                    return false;
                }
            } else {
                uint32_t refColumn = 0;
                uint32_t refRow = 0;
                if (!ParseCellReference(r, refColumn, refRow)) {
                    failure = FormatText(PointTableTexts::kBadCell, r.toUtf8().constData());
                    return false;
                }
                column = refColumn;
                // A reference into a different row switches to that row. A new entry is pushed for
                // it once one of its wanted cells has text.
                if (int64_t(refRow) != row) {
                    row = refRow;
                    rowAdded = false;
                }
            }
            // Every cell's content is read, wanted or not, so the reader moves past it and bad
            // shared string indexes are caught anywhere.
            const auto wanted = std::find(columns.begin(), columns.end(), uint32_t(column));
            std::string text;
            if (!cellText(xml, text, failure))
                return false;
            // Unwanted columns and empty texts add nothing, so a row appears only when one of its
            // wanted cells has text.
            if (wanted == columns.end() || text.empty())
                return true;
            if (!rowAdded) {
                // The entry holds one slot per requested column, filled as the row's wanted cells
                // arrive.
                rows.push_back(TSheetRow{uint32_t(row), std::vector<std::string>(columns.size())});
                rowAdded = true;
            }
            // Every requested position that names this column gets the text.
            for (size_t i = 0; i < columns.size(); ++i) {
                if (columns[i] == uint32_t(column))
                    rows.back().cells[i] = text;
            }
            return true;
        },
        error);
}
