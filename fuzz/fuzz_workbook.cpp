// The point-table workbook readers over arbitrary bytes. The first byte chooses:
// 0 — the bytes as a file, told by content (truncated and broken zips; a compound file
//     goes through our ".xls" checks only, since libfreexl is a system library);
// 1 — the bytes split at '|' into a worksheet, shared strings, styles, and optionally
//     the workbook part and its relationships, packed into a zip and read through every
//     sheet (broken XML, huge dimensions, bad indexes);
// 2 — the bytes as an ".xls" for our checks (bad BIFF records, huge dimensions).
// No input may crash a reader, read beyond what it holds or reserve without bound.
#include <sys/mman.h>
#include <unistd.h>

#include <zip.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzzfolder.h"
#include "host/pointtable/pointtable.h"
#include "host/pointtable/workbook.h"
#include "host/pointtable/xlsreader.h"

namespace {

const char kWorkbook[] =
    R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<sheets><sheet name="S" sheetId="1" r:id="rId1"/><sheet name="T" sheetId="2" r:id="rId2"/></sheets></workbook>)";
const char kRels[] =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" )"
    R"(Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" )"
    R"(Target="/xl/worksheets/../worksheets/sheet1.xml"/></Relationships>)";

enum Mode : uint8_t { kRawFile = 0, kPackedParts = 1, kCompoundChecks = 2 };
constexpr uint8_t kPartSeparator = '|';

std::string MemoryPath(const uint8_t* data, size_t size)
{
    static const int fd = memfd_create("workbook", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size))
        return {};
    return "/proc/self/fd/" + std::to_string(fd);
}

// A zip of the parts in a folder of the fuzzer's own; empty when it cannot be written.
std::string Pack(const std::vector<std::string>& parts)
{
    static const CFuzzFolder folder("fuzz_workbook", "book.xlsx");
    const std::string& path = folder.File();
    if (path.empty())
        return {};
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (archive == nullptr)
        return {};
    const char* const names[] = {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/styles.xml",
                                 "xl/workbook.xml", "xl/_rels/workbook.xml.rels"};
    // The archive reads every buffer at zip_close, so the defaults live as long.
    static const std::string workbook = kWorkbook;
    static const std::string rels = kRels;
    for (size_t i = 0; i < std::size(names); ++i) {
        const std::string& data = i < parts.size() ? parts[i] : i == 3 ? workbook : rels;
        zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
        const zip_int64_t index = source ? zip_file_add(archive, names[i], source, ZIP_FL_OVERWRITE) : -1;
        if (index < 0 || zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0) != 0) {
            if (index < 0 && source)
                zip_source_free(source);
            zip_discard(archive);
            return {};
        }
    }
    return zip_close(archive) == 0 ? path : std::string();
}

void ReadAll(const std::string& path)
{
    std::string error;
    const std::unique_ptr<CWorkbook> book = CWorkbook::Open(path, error);
    if (!book)
        return;
    for (const std::string& sheet : book->SheetNames()) {
        std::vector<TSheetRow> rows;
        book->ReadColumns(sheet, PointTable::QueryColumns(kInfoYc, 0, 1, 2), rows, error);
        PointTable::RecordsOf(rows, kInfoYc);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0] % 3;
    ++data;
    --size;
    std::string error;
    switch (mode) {
    case kRawFile: {
        // Compound files stop at our checks.
        static const uint8_t kCompound[] = {0xD0, 0xCF, 0x11, 0xE0};
        const std::string path = MemoryPath(data, size);
        if (path.empty())
            return 0;
        if (size >= sizeof kCompound && std::equal(kCompound, kCompound + sizeof kCompound, data))
            CXlsWorkbook::Check(path, error);
        else
            ReadAll(path);
        break;
    }
    case kPackedParts: {
        std::vector<std::string> parts(1);
        for (size_t i = 0; i < size && parts.size() <= 5; ++i) {
            if (data[i] == kPartSeparator)
                parts.emplace_back();
            else
                parts.back().push_back(char(data[i]));
        }
        const std::string path = Pack(parts);
        if (!path.empty())
            ReadAll(path);
        break;
    }
    default: {
        const std::string path = MemoryPath(data, size);
        if (!path.empty())
            CXlsWorkbook::Check(path, error);
        break;
    }
    }
    return 0;
}
