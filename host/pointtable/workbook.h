// CWorkbook: a read-only Excel workbook as the point-table import sees it: the names of
// its worksheets, and the cells of chosen columns as texts, row by row. The format is
// told by the file's content (a compound file is an ".xls", a zip archive an ".xlsx"),
// never by its name. A workbook is outside input: every size, index and dimension is
// checked, and what is unpacked is capped.
//
// Cell to text: integers in decimal, other numbers with at most 15 significant digits
// and no trailing zeros, texts as they stand (UTF-8), Booleans "1" or "0", dates as ISO
// text ("YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" or "HH:MM:SS"); empty and error cells are
// empty.
//
// Threads: one thread at a time per object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The texts of one sheet row at the requested columns (empty where the cell is).
struct TSheetRow {
    uint32_t row = 0; // from 0
    std::vector<std::string> cells;
};

class CWorkbook {
public:
    // Sheets are at most this many rows and columns (the ".xlsx" limits).
    static constexpr uint32_t kMaxRows = 1048576;
    static constexpr uint32_t kMaxColumns = 16384;

    virtual ~CWorkbook() = default;

    // Opens the workbook at path; null with the reason in error.
    static std::unique_ptr<CWorkbook> Open(const std::string& path, std::string& error);

    // The worksheet names as the workbook holds them, in its order.
    virtual const std::vector<std::string>& SheetNames() const = 0;
    // The rows of the sheet that hold a non-empty cell in one of the columns (indexes
    // from 0), in sheet order; false with the reason in error.
    virtual bool ReadColumns(const std::string& sheet, const std::vector<uint32_t>& columns,
                             std::vector<TSheetRow>& rows, std::string& error) = 0;

    // A number as a cell shows as text.
    static std::string NumberText(double value);
    // A date serial (days since the workbook's epoch) as ISO text; empty when it is no
    // date of the years 1900 to 9999.
    static std::string DateText(double serial, bool date1904);
};

// printf into a std::string.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
