// CXlsxWorkbook: an ".xlsx" workbook read with libzip and Qt's streaming XML reader:
// "xl/workbook.xml" with its relationships for the worksheets, "xl/sharedStrings.xml"
// (plain and rich runs, phonetic runs left out), "xl/styles.xml" for the number formats
// that make a number a date, and the worksheet's cells. Each part is read as a stream
// and may unpack to at most kMaxPartBytes; nothing is reserved from a count the file
// states. Cell references are checked against the sheet limits.
//
// Threads: one thread at a time per object.
#pragma once

#include "host/pointtable/workbook.h"

#include <map>

struct zip;

class CXlsxWorkbook : public CWorkbook {
public:
    static constexpr uint64_t kMaxPartBytes = 64ull << 20;

    ~CXlsxWorkbook() override;

    static std::unique_ptr<CWorkbook> Open(const std::string& path, std::string& error);

    const std::vector<std::string>& SheetNames() const override { return m_names; }
    bool ReadColumns(const std::string& sheet, const std::vector<uint32_t>& columns,
                     std::vector<TSheetRow>& rows, std::string& error) override;

private:
    class TPartReader;
    CXlsxWorkbook() = default;

    bool LoadWorkbook(std::string& error);
    bool LoadSharedStrings(std::string& error);
    bool LoadStyles(std::string& error);

    zip* m_zip = nullptr;
    std::vector<std::string> m_names;
    std::vector<std::string> m_parts; // the worksheet part of each name
    std::string m_sharedPart;
    std::string m_stylesPart;
    bool m_date1904 = false;
    bool m_loaded = false; // shared strings and styles
    std::vector<std::string> m_shared;
    std::vector<bool> m_dateStyles; // by cell style index
};
