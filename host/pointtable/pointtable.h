// The point-table rules shared by the import and export dialogs, without Qt widgets:
// column names, the rows of a sheet that become records, applying records to the
// points of a device, and writing the points of one kind of every device into an
// ".xlsx" workbook with libxlsxwriter.
//
// Threads: GUI thread; points are written without a lock on them, as every host window
// writes them.
#pragma once

#include "framework/interfaces.h"
#include "host/pointtable/workbook.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One row taken from the sheet.
struct ImportRecord {
    int32_t number = 0;
    std::string name;
    double coefficient = 1.0;
};

namespace PointTable {

enum class ColumnName { kAccepted, kEmpty, kIllegal };

// A column name is one or more capitals: A is index 0, Z 25, AA 26. Indexes beyond the
// sheet limit are kept at CWorkbook::kMaxColumns (a column that holds nothing).
ColumnName ParseColumnName(const std::string& name, uint32_t& index);

// The point number a cell text starts with (blanks and a sign allowed, digits up to the
// first other character); none when it starts with no number or leaves 32 bits.
std::optional<int32_t> ParsePointNumber(const std::string& text);
// The coefficient of a cell text as the C library reads a double in the C locale; 1.0
// when that gives 0.
double ParseCoefficient(const std::string& text);

// The columns to read for a kind: number, name and, for telemetry, coefficient.
std::vector<uint32_t> QueryColumns(int32_t kind, uint32_t number, uint32_t name, uint32_t coefficient);
// The records of sheet rows read at QueryColumns' columns: rows whose number cell is
// empty or holds no number, and rows with an empty name, are skipped.
std::vector<ImportRecord> RecordsOf(const std::vector<TSheetRow>& rows, int32_t kind);

// Gives the points of the device's manager of kind with a record's number its name and,
// for telemetry, its coefficient. Points are never created or removed. Returns how many
// points were written.
int ApplyRecords(IDevice* device, int32_t kind, const std::vector<ImportRecord>& records);

// The worksheet names for the given device names: at most 31 characters, "[]:*?/\"
// replaced by "_", no leading or trailing apostrophe, unique without regard to case
// (a repeated name gets a number), never empty.
std::vector<std::string> SheetNamesFor(const std::vector<std::string>& deviceNames);

// Writes the points of kind of every device of the protocol object (none: an empty
// workbook) to path through a temporary file beside it; false with the writer's reason.
bool Export(const std::string& path, IProtocol* protocol, int32_t kind, std::string& error);

} // namespace PointTable
