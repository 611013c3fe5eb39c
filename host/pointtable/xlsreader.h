// CXlsWorkbook: an ".xls" workbook (BIFF records in a compound file) read with libfreexl.
// libfreexl is not built for outside input, so the file passes our own checks first:
// it must be a well-formed compound file (our record store's reader, which checks every
// chain and length) whose "Workbook" or "Book" stream holds at most kMaxStreamBytes of
// whole BIFF records, and whose sheet dimensions stay within kMaxCells, since libfreexl
// reserves a cell table of that size.
//
// Threads: one thread at a time per object.
#pragma once

#include "host/pointtable/workbook.h"

class CXlsWorkbook : public CWorkbook {
public:
    static constexpr uint64_t kMaxStreamBytes = 64ull << 20;
    static constexpr uint64_t kMaxCells = 4ull << 20;

    ~CXlsWorkbook() override;

    static std::unique_ptr<CWorkbook> Open(const std::string& path, std::string& error);
    // Our checks alone, without libfreexl; false with the reason in error.
    static bool Check(const std::string& path, std::string& error);

    const std::vector<std::string>& SheetNames() const override { return m_names; }
    bool ReadColumns(const std::string& sheet, const std::vector<uint32_t>& columns,
                     std::vector<TSheetRow>& rows, std::string& error) override;

private:
    CXlsWorkbook() = default;

    const void* m_handle = nullptr;
    std::vector<std::string> m_names;
};
