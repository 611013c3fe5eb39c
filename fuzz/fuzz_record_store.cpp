// Opens arbitrary bytes as a record file and reads every record of every page: no
// stored value may make the store read beyond the file, crash or reserve more memory
// than the file holds.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/store/pagestore.h"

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
    return 0;
}
