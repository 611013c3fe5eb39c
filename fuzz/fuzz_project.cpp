// Reads arbitrary bytes as a project file into a protocol object without a link: no
// stored count or length may read beyond the input, crash, or create more devices and
// points than the input holds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/params/projectfile.h"
#include "tests/common/fakeprotocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CArchive ar(std::string_view(reinterpret_cast<const char*>(data), size));
    TProjectFrame frame;
    try {
        SerializeProjectFrame(ar, frame);
    } catch (const CArchiveError&) {
        return 0;
    }
    fakeproto::CFakeProtocol protocol;
    SerializeProjectSections(ar, &protocol, frame.version);
    // What was read writes back.
    CArchive out;
    SerializeProjectFrame(out, frame);
    SerializeProjectSections(out, &protocol, frame.version);
    return 0;
}
