// The project file's sections over a protocol object without a link: a round trip of the
// communication tree, devices and points per file version, byte-equal when written
// again, a refused duplicate device read in step, and cut or mismatched files.
#include "host/params/paramarchive.h"
#include "host/params/projectfile.h"
#include "tests/common/fakeprotocol.h"

#include <gtest/gtest.h>

namespace {

using fakeproto::CFakeProtocol;

// Each device gets its yc point 1 named and its property 21 set to the real 0.5, so versions that
// store point tables have point data to carry. CommitNewDevice must succeed before the point is
// touched.
void AddDevice(CFakeProtocol& protocol, int32_t address, const char* name)
{
    auto* device = static_cast<fakeproto::CFakeDevice*>(protocol.NewDevice());
    device->m_address = address;
    device->SetName(name);
    device->ApplyParam();
    ASSERT_TRUE(protocol.CommitNewDevice());
    IInfo* point = device->m_yc.GetInfo(1);
    point->SetName("电压");
    const Variant scale = Variant::FromR8(0.5);
    point->SetProperty(21, &scale);
}

// Writes the frame and then the sections at the frame's own version. The check is EXPECT, not
// ASSERT, so the bytes written so far are still returned when the sections fail.
std::string Write(CFakeProtocol& protocol, TProjectFrame frame)
{
    CArchive out;
    SerializeProjectFrame(out, frame);
    EXPECT_EQ(SerializeProjectSections(out, &protocol, frame.version), TSectionsResult::Ok);
    return out.Bytes();
}

TEST(ProjectSections, EveryVersionReadsBackAndWritesTheSameBytes)
{
    // Each of versions 1, 2 and 3 gets its own write, read, and second write.
    for (int32_t version : {1, 2, 3}) {
        CFakeProtocol written;
        written.m_portType = 1;
        written.m_host = "遥测站";
        AddDevice(written, 1, "一号");
        AddDevice(written, 2, "二号");
        TProjectFrame frame{version, kProtocolSlave, "Zel101.dll", "工程\\"};
        const std::string bytes = Write(written, frame);

        CArchive in(bytes);
        TProjectFrame read;
        SerializeProjectFrame(in, read);
        EXPECT_EQ(read.version, version);
        EXPECT_EQ(read.kind, kProtocolSlave);
        EXPECT_EQ(read.plugin, "Zel101.dll");
        EXPECT_EQ(read.folder, "工程\\");
        CFakeProtocol loaded;
        // The port type is read first, so the port subtree of the file must be made
        // from it: the plug-in's tree is built before reading, as the real one is.
        loaded.m_portType = 1;
        ASSERT_EQ(SerializeProjectSections(in, &loaded, read.version), TSectionsResult::Ok) << version;
        // The sections must consume the rest of the archive exactly, with no byte left unread.
        EXPECT_EQ(in.Remaining(), 0u);
        EXPECT_EQ(loaded.m_host, "遥测站");
        ASSERT_EQ(loaded.GetDeviceCount(), 2);
        EXPECT_STREQ(loaded.GetDevice(1)->GetName(), "二号");
        IInfo* point = loaded.GetDevice(0)->GetInfoMgr(kInfoYc)->FindInfo(1);
        ASSERT_NE(point, nullptr);
        // Below kVersionPointTables the point still exists after loading, but its name is not in
        // the file, so it reads back empty.
        EXPECT_STREQ(point->GetName(), version >= kVersionPointTables ? "电压" : "");
        // Writing the loaded protocol again with the frame as read must reproduce the original
        // bytes, so nothing the version stores is lost in the round trip.
        EXPECT_EQ(Write(loaded, read), bytes) << version;
    }
}

TEST(ProjectSections, ARefusedDuplicateDeviceIsReadInStep)
{
    CFakeProtocol written;
    AddDevice(written, 1, "一号");
    AddDevice(written, 2, "二号");
    AddDevice(written, 3, "三号");
    // Device 1 now shares address 1 with device 0, so the file holds three devices with one
    // duplicate address. The loader refuses the duplicate yet still consumes its bytes, so "三号"
    // lands at index 1 and nothing remains.
    static_cast<fakeproto::CFakeDevice*>(written.GetDevice(1))->m_address = 1;
    TProjectFrame frame;
    const std::string bytes = Write(written, frame);
    CArchive in(bytes);
    SerializeProjectFrame(in, frame);
    CFakeProtocol loaded;
    EXPECT_EQ(SerializeProjectSections(in, &loaded, frame.version), TSectionsResult::Ok);
    ASSERT_EQ(loaded.GetDeviceCount(), 2);
    EXPECT_STREQ(loaded.GetDevice(1)->GetName(), "三号");
    EXPECT_EQ(in.Remaining(), 0u);
}

TEST(ProjectSections, ACutFileIsAFormatErrorKeepingWhatWasRead)
{
    CFakeProtocol written;
    written.m_baud = 19200;
    AddDevice(written, 1, "一号");
    AddDevice(written, 2, "二号");
    TProjectFrame frame;
    const std::string bytes = Write(written, frame);
    // Cut after the frame, after the communication tree, and one byte short.
    CArchive frameOnly(bytes);
    SerializeProjectFrame(frameOnly, frame);
    // frameBytes is the number of bytes the frame alone takes at the start of the file.
    const size_t frameBytes = bytes.size() - frameOnly.Remaining();
    for (size_t cut : {frameBytes, frameBytes + 60, bytes.size() - 1}) {
        const std::string part = bytes.substr(0, cut);
        CArchive in(part);
        TProjectFrame read;
        SerializeProjectFrame(in, read);
        CFakeProtocol loaded;
        EXPECT_EQ(SerializeProjectSections(in, &loaded, read.version), TSectionsResult::FormatError) << cut;
        // A cut past the communication tree still leaves the baud already read (19200) in the
        // protocol, even though the result is FormatError.
        if (cut > frameBytes) {
            EXPECT_EQ(loaded.m_baud, 19200u) << cut;
        }
    }
}

TEST(ProjectSections, AStoredTreeWiderThanThePluginsIsAMismatch)
{
    CArchive out;
    out.Write<int32_t>(99);
    // The stream holds only 99 followed by kTagNone. Read at kProjectVersion, it must give
    // Mismatch rather than FormatError.
    out.Write<int32_t>(kTagNone);
    CFakeProtocol loaded;
    CArchive in(out.Bytes());
    EXPECT_EQ(SerializeProjectSections(in, &loaded, kProjectVersion), TSectionsResult::Mismatch);
}

TEST(ProjectSections, StoredCountsBeyondTheFileCreateNothing)
{
    CFakeProtocol written;
    TProjectFrame frame;
    CArchive out;
    SerializeProjectFrame(out, frame);
    {
        IParam* tree = written.CreateParam();
        SerializeParam(out, tree);
        // The tree from CreateParam is released once it has been written.
        tree->Release();
    }
    // A device count of 0x7FFFFFFF with no device bytes after it. Reading must fail with
    // FormatError and leave the loaded protocol with zero devices.
    out.Write<int32_t>(0x7FFFFFFF);
    CArchive in(out.Bytes());
    SerializeProjectFrame(in, frame);
    CFakeProtocol loaded;
    EXPECT_EQ(SerializeProjectSections(in, &loaded, frame.version), TSectionsResult::FormatError);
    EXPECT_EQ(loaded.GetDeviceCount(), 0);
}

} // namespace
