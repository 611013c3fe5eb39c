// Opens arbitrary bytes as a record file and reads every record of every page: no
// stored value may make the store read beyond the file, crash or reserve more memory
// than the file holds. Bytes that a run would continue as a whole record file are then
// continued by one record, and must read back whole with every record they held and it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzzfolder.h"
#include "host/store/pagestore.h"

namespace {

// The records of every page; -1 when the store reports damage.
int64_t CountRecords(CPageStore& store)
{
    int64_t records = 0;
    for (int page = 0; page < store.GetPageCount(); ++page)
        records += store.GetRecordCount(page);
    return store.TakeFailure() || store.GetUnreadablePages() > 0 || store.HasUncountedLoss() ? -1 : records;
}

// A file of its own, as a run writes only into a plain file.
const std::string& ContinuedPath()
{
    static const CFuzzFolder folder("fuzz-store", "continued.data");
    return folder.File();
}

void CheckContinued(const uint8_t* data, size_t size)
{
    const std::string& path = ContinuedPath();
    unlink(path.c_str());
    {
        FILE* file = fopen(path.c_str(), "wb");
        if (file == nullptr)
            return;
        const bool written = fwrite(data, 1, size, file) == size;
        if (fclose(file) != 0 || !written)
            return;
    }
    int64_t before = 0;
    {
        CPageStore writer;
        if (!writer.Open(path.c_str()))
            return;
        before = CountRecords(writer);
        const uint8_t bytes[] = {0x68, 0x04, 0x07, 0x00, 0x00, 0x00};
        CDataNode record(CTimeVal(1700000000, 0), bytes, sizeof bytes, 1);
        if (before < 0 || !writer.Append(record, nullptr, nullptr))
            std::abort();
    }
    CPageStore reader;
    if (!reader.OpenReadOnly(path.c_str()) || CountRecords(reader) != before + 1)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int fd = memfd_create("record-file", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size))
        return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    CPageStore store;
    if (!store.OpenReadOnly(path.c_str()))
        return 0;
    CDataNode record;
    for (int page = 0; page < store.GetPageCount(); ++page) {
        const int count = store.GetRecordCount(page);
        for (int index = 0; index < count; ++index)
            store.GetRecord(page, index, record);
        int spanCount = 0;
        CTimeVal first;
        CTimeVal last;
        store.GetPageSpan(page, spanCount, first, last);
    }
    store.Close();
    CheckContinued(data, size);
    return 0;
}
