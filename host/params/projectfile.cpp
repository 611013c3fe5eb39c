// The sections of a project file; see projectfile.h.
#include "host/params/projectfile.h"

#include "host/params/paramarchive.h"

#include <exception>

namespace {

// Written as 0 after the device section; on reading it is read and discarded.
constexpr int32_t kReserved = 0;
constexpr int kProgressTree = 50;
constexpr int kProgressDevices = 70;
constexpr int kProgressReserved = 80;

} // namespace

// Fields go in the same order both ways (version, kind, plug-in, folder), and that order is the
// file layout.
void SerializeProjectFrame(CArchive& ar, TProjectFrame& frame)
{
    if (ar.IsStoring()) {
        ar.Write<int32_t>(frame.version);
        ar.Write<int32_t>(frame.kind);
        ar.WriteText(frame.plugin);
        ar.WriteText(frame.folder);
        return;
    }
    frame.version = ar.Read<int32_t>();
    frame.kind = ar.Read<int32_t>();
    frame.plugin = ar.ReadText();
    frame.folder = ar.ReadText();
}

TSectionsResult SerializeProjectSections(CArchive& ar, IProtocol* protocol, int32_t version,
                                         void (*progress)(void* context, int percent), void* context)
{
    // Without a protocol object no section is written or read, and the result is Ok.
    if (!protocol)
        return TSectionsResult::Ok;
    auto report = [&](int percent) {
        if (progress)
            progress(context, percent);
    };
    try {
        {
            // The tree is released when this block ends, before the device section, and also when
            // SerializeParam throws.
            CParamTree tree(protocol->CreateParam());
            SerializeParam(ar, tree.Get());
        }
        report(kProgressTree);
        SerializeDevices(ar, protocol, version);
        report(kProgressDevices);
        if (ar.IsStoring())
            ar.Write<int32_t>(kReserved);
        else
            ar.Read<int32_t>();
        report(kProgressReserved);
    } catch (const CArchiveError&) {
        return TSectionsResult::FormatError;
    } catch (const std::exception&) {
        return TSectionsResult::Mismatch;
    }
    return TSectionsResult::Ok;
}
