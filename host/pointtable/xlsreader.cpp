// ".xls" reader (see xlsreader.h).
#include "host/pointtable/xlsreader.h"

#include "host/pointtable/pointtabletexts.h"
#include "host/store/compoundfile.h"

#include <freexl.h>

#include <algorithm>
#include <cstring>

namespace {

// Both record types carry a sheet's used range, and CheckRecords reads its row and column bounds
// from either one.
constexpr uint16_t kRecordDimensions = 0x0200;
constexpr uint16_t kRecordDimensionsBiff2 = 0x0000;
// Each record starts with a 16-bit type and a 16-bit length, both little-endian as Read16 decodes
// them.
constexpr size_t kRecordHeader = 4;
// A longer length is refused even when the stream still holds that many bytes.
constexpr size_t kMaxRecordLength = 8224;
// Dimensions of BIFF8: first and last row as 32 bits, columns as 16; older versions
// hold 16-bit rows.
constexpr size_t kDimensionsBiff8 = 14;
constexpr size_t kDimensionsOld = 10;

// Reads little-endian. Callers must keep at + 1 inside data; CheckRecords does this through its
// header and length checks.
uint16_t Read16(const std::string& data, size_t at)
{
    return uint16_t(uint8_t(data[at]) | uint8_t(data[at + 1]) << 8);
}

uint32_t Read32(const std::string& data, size_t at)
{
    return uint32_t(Read16(data, at)) | uint32_t(Read16(data, at + 2)) << 16;
}

// Each entry pairs a libfreexl code with its words for the table below.
struct TFreexlError {
    int code;
    const char* text;
};

// libfreexl's error codes in words.
const TFreexlError kFreexlErrors[] = {
    {FREEXL_FILE_NOT_FOUND, "file not found"},
    {FREEXL_INSUFFICIENT_MEMORY, "insufficient memory"},
    {FREEXL_INVALID_CFBF_HEADER, "invalid compound file header"},
    {FREEXL_CFBF_READ_ERROR, "compound file read error"},
    {FREEXL_CFBF_SEEK_ERROR, "compound file seek error"},
    {FREEXL_CFBF_INVALID_SIGNATURE, "invalid compound file signature"},
    {FREEXL_CFBF_INVALID_SECTOR_SIZE, "invalid sector size"},
    {FREEXL_CFBF_EMPTY_FAT_CHAIN, "empty FAT chain"},
    {FREEXL_CFBF_ILLEGAL_FAT_ENTRY, "illegal FAT entry"},
    {FREEXL_BIFF_INVALID_BOF, "invalid BIFF BOF record"},
    {FREEXL_BIFF_INVALID_SST, "invalid shared string table"},
    {FREEXL_BIFF_ILLEGAL_SST_INDEX, "illegal shared string index"},
    {FREEXL_BIFF_WORKBOOK_NOT_FOUND, "no workbook stream"},
    {FREEXL_BIFF_ILLEGAL_SHEET_INDEX, "illegal sheet index"},
    {FREEXL_INVALID_CHARACTER, "invalid character"},
    {FREEXL_UNSUPPORTED_CHARSET, "unsupported character set"},
    {FREEXL_ILLEGAL_CELL_ROW_COL, "illegal cell row or column"},
    {FREEXL_ILLEGAL_RK_VALUE, "illegal RK value"},
    {FREEXL_INVALID_MINI_STREAM, "invalid mini stream"},
    {FREEXL_CFBF_ILLEGAL_MINI_FAT_ENTRY, "illegal mini FAT entry"},
    {FREEXL_CRAFTED_FILE, "corrupted file"},
};

// Scans the table in order. An unlisted code still yields the message, with its number and empty
// words.
std::string FreexlError(int code)
{
    for (const TFreexlError& error : kFreexlErrors) {
        if (error.code == code)
            return FormatText(PointTableTexts::kXlsError, code, error.text);
    }
    return FormatText(PointTableTexts::kXlsError, code, "");
}

// Walks the BIFF records of the workbook stream: every record whole, every sheet's
// dimensions within the cell cap.
bool CheckRecords(const std::string& stream, const std::string& path, std::string& error)
{
    size_t at = 0;
    // The loop stops once fewer than four bytes remain, so a header is never read past the end.
    while (at + kRecordHeader <= stream.size()) {
        const uint16_t type = Read16(stream, at);
        const size_t length = Read16(stream, at + 2);
        at += kRecordHeader;
        // The length is compared with the bytes left after the header. A record that would run
        // past the stream fails here, before at moves beyond the data.
        if (length > kMaxRecordLength || length > stream.size() - at) {
            error = FormatText(PointTableTexts::kBadBiff, path.c_str());
            return false;
        }
        if (type == kRecordDimensions || type == kRecordDimensionsBiff2) {
            uint64_t rows = 0;
            uint64_t columns = 0;
            // BIFF8 rows are read as 32 bits at offset 4 and columns at offset 10. Older layouts
            // read 16-bit values at offsets 2 and 6, and the BIFF2 type needs only 8 bytes instead
            // of 10. A record too short for its layout leaves both values at zero, so it passes.
            if (type == kRecordDimensions && length >= kDimensionsBiff8) {
                rows = Read32(stream, at + 4);
                columns = Read16(stream, at + 10);
            } else if (length >= kDimensionsOld - (type == kRecordDimensionsBiff2 ? 2 : 0)) {
                rows = Read16(stream, at + 2);
                columns = Read16(stream, at + 6);
            }
            // The product is taken in 64 bits, so it cannot wrap. Example: 65536 rows by 64
            // columns is exactly 4194304 and passes, while 1048576 rows by 16 columns is 16777216
            // and fails.
            if (rows * columns > CXlsWorkbook::kMaxCells) {
                error = FormatText(PointTableTexts::kSheetTooLarge, path.c_str());
                return false;
            }
        }
        // The length check above keeps the next header position inside the stream.
        at += length;
    }
    // Trailing bytes shorter than a record header are the sector's padding.
    return true;
}

} // namespace

// Closes the libfreexl handle whenever one was stored, including for a book dropped part way
// through Open.
CXlsWorkbook::~CXlsWorkbook()
{
    if (m_handle != nullptr)
        freexl_close(m_handle);
}

// The whole workbook stream is read into memory through the compound-file reader. The size cap
// therefore bounds the memory used, and then every record is validated.
bool CXlsWorkbook::Check(const std::string& path, std::string& error)
{
    CCompoundFile file;
    if (!file.Open(path, false)) {
        error = FormatText(PointTableTexts::kBadCompoundFile, path.c_str());
        return false;
    }
    // "Book" is tried only when no "Workbook" entry exists. Whichever entry is found must be a
    // stream, or the part counts as missing.
    uint32_t stream = file.FindChild(file.Root(), u"Workbook");
    if (stream == CCompoundFile::kNoEntry)
        stream = file.FindChild(file.Root(), u"Book");
    if (stream == CCompoundFile::kNoEntry || file.GetType(stream) != CCompoundFile::kTypeStream) {
        error = FormatText(PointTableTexts::kMissingPart, "Workbook");
        return false;
    }
    const uint64_t size = file.GetStreamSize(stream);
    if (size > kMaxStreamBytes) {
        error = FormatText(PointTableTexts::kPartTooLarge, "Workbook");
        return false;
    }
    std::string data;
    // A read that succeeds but returns fewer bytes than the directory size is treated as a damaged
    // file.
    if (!file.ReadStream(stream, 0, size, data) || data.size() != size) {
        error = FormatText(PointTableTexts::kBadCompoundFile, path.c_str());
        return false;
    }
    return CheckRecords(data, path, error);
}

// libfreexl sees the file only after Check accepts it. The sheet names are then fetched once and
// kept, so ReadColumns finds a sheet by name without asking the library again.
std::unique_ptr<CWorkbook> CXlsWorkbook::Open(const std::string& path, std::string& error)
{
    if (!Check(path, error))
        return nullptr;
    // From here the unique_ptr owns the book, so each failure return below releases any handle
    // through the destructor.
    std::unique_ptr<CXlsWorkbook> book(new CXlsWorkbook);
    const int opened = freexl_open(path.c_str(), &book->m_handle);
    if (opened != FREEXL_OK) {
        error = FreexlError(opened);
        return nullptr;
    }
    unsigned int count = 0;
    if (const int got = freexl_get_info(book->m_handle, FREEXL_BIFF_SHEET_COUNT, &count); got != FREEXL_OK) {
        error = FreexlError(got);
        return nullptr;
    }
    // Sheet indexes are passed as 16 bits, so at most 65536 names are read, even when the count is
    // larger.
    for (unsigned int i = 0; i < count && i <= 0xFFFF; ++i) {
        const char* name = nullptr;
        if (const int got = freexl_get_worksheet_name(book->m_handle, uint16_t(i), &name); got != FREEXL_OK) {
            error = FreexlError(got);
            return nullptr;
        }
        // A null name is kept as an empty string, so each position in m_names still equals its
        // sheet index.
        book->m_names.emplace_back(name != nullptr ? name : "");
    }
    return book;
}

bool CXlsWorkbook::ReadColumns(const std::string& sheet, const std::vector<uint32_t>& columns,
                               std::vector<TSheetRow>& rows, std::string& error)
{
    // With duplicate names, the first sheet of that name is read. The position in m_names is the
    // libfreexl sheet index.
    const auto named = std::find(m_names.begin(), m_names.end(), sheet);
    if (named == m_names.end()) {
        error = FormatText(PointTableTexts::kNoSheet, sheet.c_str());
        return false;
    }
    if (const int got = freexl_select_active_worksheet(m_handle, uint16_t(named - m_names.begin()));
        got != FREEXL_OK) {
        error = FreexlError(got);
        return false;
    }
    unsigned int rowCount = 0;
    unsigned short columnCount = 0;
    if (const int got = freexl_worksheet_dimensions(m_handle, &rowCount, &columnCount); got != FREEXL_OK) {
        error = FreexlError(got);
        return false;
    }
    // Rows at or past kMaxRows are never visited, whatever dimensions the library reports.
    for (unsigned int row = 0; row < rowCount && row < kMaxRows; ++row) {
        // Each row gets one text per requested column, in the caller's order. A column at or
        // beyond the sheet's column count stays empty and is never asked of the library.
        TSheetRow found{row, std::vector<std::string>(columns.size())};
        bool any = false;
        for (size_t i = 0; i < columns.size(); ++i) {
            if (columns[i] >= columnCount)
                continue;
            FreeXL_CellValue cell;
            // Any cell error stops the read. Rows appended before it stay in rows, which is only
            // appended to here and never cleared.
            if (const int got = freexl_get_cell_value(m_handle, row, uint16_t(columns[i]), &cell); got != FREEXL_OK) {
                error = FreexlError(got);
                return false;
            }
            std::string& text = found.cells[i];
            switch (cell.type) {
            case FREEXL_CELL_INT:
                text = std::to_string(cell.value.int_value);
                break;
            case FREEXL_CELL_DOUBLE:
                text = NumberText(cell.value.double_value);
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
            // Date and time cells take the text libfreexl formats for them.
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME:
                text = cell.value.text_value != nullptr ? cell.value.text_value : "";
                break;
            // Any other cell type, FREEXL_CELL_NULL among them, leaves the text empty.
            default:
                break;
            }
            any = any || !text.empty();
        }
        // A row is kept only when at least one requested cell has text, so empty rows never reach
        // the caller.
        if (any)
            rows.push_back(std::move(found));
    }
    return true;
}
