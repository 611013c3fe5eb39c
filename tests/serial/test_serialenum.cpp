/*
 * Tests serial port listing against a made-up sysfs tree and the real machine. FakeSysRoot builds,
 * under a temporary root, a tty class folder holding UARTs, device-backed ttys and virtual ttys,
 * plus dev/serial/by-id links, then points SetSerialSysRoot at that root so EnumSerialPorts reads
 * it in place of the machine. TearDown sets the root back to "/" before deleting the folder;
 * ReadsThisMachineWithoutFailing depends on that, since it requires GetSerialSysRoot to be "/".
 * CompleteNames and FriendlyNameFromId are checked on their own against tables of cases. The
 * listing tests check which entries survive, their order, device paths, USB flag, names, the skip
 * filter, the empty result and the exception for a missing class folder.
 */
#include "Tool/Serial/serialenum.h"
#include "tests/common/tempfolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace LibSerial;

namespace {

// A made-up machine: a tty class folder and by-id links under a temporary root.
class FakeSysRoot : public ::testing::Test {
protected:
    // A fatal ASSERT here ends SetUp and gtest then skips the test body. The root is set last so
    // that it only moves once the tree exists.
    void SetUp() override
    {
        m_root = MakeTempFolder("corvexa-sysfs");
        ASSERT_FALSE(m_root.empty());
        fs::create_directories(m_root / "sys/class/tty");
        SetSerialSysRoot(m_root.string());
    }
    // The root goes back to "/" before the folder is removed, so no later test lists a deleted
    // tree.
    void TearDown() override
    {
        SetSerialSysRoot("/");
        fs::remove_all(m_root);
    }

    fs::path Class() const { return m_root / "sys/class/tty"; }

    // A UART the kernel found (type 4, a 16550A) or only reserved (type 0).
    void AddUart(const std::string& name, int type)
    {
        fs::create_directories(Class() / name);
        fs::create_directory_symlink("../../../devices/platform/serial8250", Class() / name / "device");
        std::ofstream(Class() / name / "type") << type << "\n";
    }
    // A tty with a device behind it, its class entry a link into the device tree as sysfs has it.
    void AddDeviceTty(const std::string& name, const std::string& devicePath)
    {
        const fs::path device = m_root / "sys/devices" / devicePath / name / "tty" / name;
        fs::create_directories(device);
        fs::create_directory_symlink("../../..", device / "device");
        fs::create_directory_symlink(fs::relative(device, Class()), Class() / name);
    }
    // A virtual tty: no device.
    void AddVirtualTty(const std::string& name) { fs::create_directories(Class() / name); }
    void AddId(const std::string& id, const std::string& port)
    {
        // The "../../" + port link resolves to dev/<port> under the root. No node is needed there
        // for the name to be read.
        fs::create_directories(m_root / "dev/serial/by-id");
        fs::create_symlink("../../" + port, m_root / "dev/serial/by-id" / id);
    }

    std::vector<SSerInfo> List(bool skipUnavailable = false)
    {
        // Seeding one default entry proves EnumSerialPorts clears the list rather than appending
        // to it.
        std::vector<SSerInfo> list(1);  // whatever was in it goes
        EnumSerialPorts(list, skipUnavailable);
        return list;
    }

    fs::path m_root;
};

std::vector<std::string> Names(const std::vector<SSerInfo>& list)
{
    std::vector<std::string> names;
    for (const SSerInfo& info : list)
        names.push_back(info.m_portName);
    return names;
}

}  // namespace

// From the cases: an empty friendly name becomes the port name. An empty description is cut from
// the friendly name before its first " (", but only when that is not at the start and the first
// ")" is the final character; otherwise the whole friendly name is used. A description already
// given is kept. For example, "A (B (ttyS0)" gives "A", while "A (B) (ttyS0)" and "A(ttyS0)" stay
// whole.
TEST(CompleteNames, FillsEmptyNamesFromTheFriendlyName)
{
    struct Case {
        std::string port, friendly, description;
        std::string expectedFriendly, expectedDescription;
    };
    const std::vector<Case> cases = {
        {"COM3", "", "", "COM3", "COM3"},
        {"COM5", "USB-SERIAL CH340 (COM5)", "", "USB-SERIAL CH340 (COM5)", "USB-SERIAL CH340"},
        {"COM3", "USB Serial Port (COM3)", "USB Serial Port (COM3)", "USB Serial Port (COM3)",
         "USB Serial Port (COM3)"},
        {"ttyS0", " (ttyS0)", "", " (ttyS0)", " (ttyS0)"},          // " (" at the start
        {"ttyS0", "A (B) (ttyS0)", "", "A (B) (ttyS0)", "A (B) (ttyS0)"},  // first ")" not last
        {"ttyS0", "A (B (ttyS0)", "", "A (B (ttyS0)", "A"},
        {"ttyS0", "A (ttyS0)x", "", "A (ttyS0)x", "A (ttyS0)x"},
        {"ttyS0", "A(ttyS0)", "", "A(ttyS0)", "A(ttyS0)"},
        {"ttyS0", "Port (", "", "Port (", "Port ("},
    };
    for (const Case& c : cases) {
        SSerInfo info;
        info.m_portName = c.port;
        info.m_friendlyName = c.friendly;
        info.m_description = c.description;
        CompleteNames(info);
        // Streaming the input friendly name labels which case failed.
        EXPECT_EQ(info.m_friendlyName, c.expectedFriendly) << c.friendly;
        EXPECT_EQ(info.m_description, c.expectedDescription) << c.friendly;
    }
}

// From the cases: the leading "usb-" and the trailing "-if00" and "-port0" parts are dropped,
// underscores become spaces, and hyphens inside the name stay. " (port)" is then appended. An id
// with none of these parts, such as "plain", only gets the suffix.
TEST(FriendlyNameFromId, DropsBusAndInterfaceAndReadsUnderscoresAsSpaces)
{
    struct Case {
        std::string id, port, name;
    };
    const std::vector<Case> cases = {
        {"usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "ttyUSB0", "FTDI FT232R USB UART A50285BI (ttyUSB0)"},
        {"usb-1a86_USB_Serial-if00-port0", "ttyUSB1", "1a86 USB Serial (ttyUSB1)"},
        {"usb-Arduino_Uno_75735-if00", "ttyACM0", "Arduino Uno 75735 (ttyACM0)"},
        {"usb-Prolific-Technology_USB-Serial-if00-port0", "ttyUSB2", "Prolific-Technology USB-Serial (ttyUSB2)"},
        {"plain", "ttyS0", "plain (ttyS0)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FriendlyNameFromId(c.id, c.port), c.name) << c.id;
}

TEST_F(FakeSysRoot, ListsRealUartsAndUsbAndAmbaPortsInNameOrder)
{
    // ttyS1 is of type 0 and so only reserved; ttySX has no device. Neither is listed.
    AddUart("ttyS10", 4);
    AddUart("ttyS0", 4);
    AddUart("ttyS1", 0);
    AddUart("ttyS2", 4);
    AddDeviceTty("ttyUSB0", "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0");
    AddDeviceTty("ttyACM0", "pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0");
    AddDeviceTty("ttyAMA0", "platform/fe201000.serial");
    AddVirtualTty("ttyUSB1");
    AddVirtualTty("tty1");
    AddVirtualTty("console");
    AddVirtualTty("ptmx");
    AddVirtualTty("ttySX");
    AddId("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "ttyUSB0");

    const std::vector<SSerInfo> list = List();
    // "ttyS2" comes before "ttyS10", so numbers in names are ordered by value. Plain string order
    // would put ttyS10 first.
    EXPECT_EQ(Names(list), (std::vector<std::string>{"ttyACM0", "ttyAMA0", "ttyS0", "ttyS2", "ttyS10", "ttyUSB0"}));
    ASSERT_EQ(list.size(), 6u);

    // Index 5 is ttyUSB0 in the sorted list. Its names come from its by-id link, and the
    // description is that name without " (ttyUSB0)". The device path is formed under the root even
    // though no node exists there.
    const SSerInfo& usb = list[5];
    EXPECT_EQ(usb.m_devicePath, (m_root / "dev/ttyUSB0").string());
    EXPECT_TRUE(usb.m_usb);
    EXPECT_EQ(usb.m_friendlyName, "FTDI FT232R USB UART A50285BI (ttyUSB0)");
    EXPECT_EQ(usb.m_description, "FTDI FT232R USB UART A50285BI");

    // ttyACM0 is flagged USB by its device path. It has no by-id link, so both names fall back to
    // the port name.
    const SSerInfo& acm = list[0];
    EXPECT_TRUE(acm.m_usb);
    EXPECT_EQ(acm.m_friendlyName, "ttyACM0");
    EXPECT_EQ(acm.m_description, "ttyACM0");

    const SSerInfo& uart = list[2];
    EXPECT_FALSE(uart.m_usb);
    EXPECT_EQ(uart.m_devicePath, (m_root / "dev/ttyS0").string());
    EXPECT_EQ(uart.m_friendlyName, "ttyS0");
    EXPECT_EQ(uart.m_description, "ttyS0");
    // Index 1 is ttyAMA0, whose device is a platform one, so it is not flagged USB.
    EXPECT_FALSE(list[1].m_usb);
}

TEST_F(FakeSysRoot, SkipsPortsThatCannotBeOpenedWhenAsked)
{
    AddUart("ttyS0", 4);
    AddUart("ttyS1", 4);
    // Only ttyS1 gets a node, an empty regular file. ttyS0 has nothing under dev, so asking to
    // skip unavailable ports leaves ttyS1 alone.
    fs::create_directories(m_root / "dev");
    std::ofstream(m_root / "dev/ttyS1") << "";

    EXPECT_EQ(Names(List(false)), (std::vector<std::string>{"ttyS0", "ttyS1"}));
    EXPECT_EQ(Names(List(true)), (std::vector<std::string>{"ttyS1"}));
}

TEST_F(FakeSysRoot, MachineWithoutSerialPortsGivesAnEmptyList)
{
    // A virtual tty and a reserved UART are the only entries, and each is dropped, so nothing is
    // left.
    AddVirtualTty("tty0");
    AddUart("ttyS0", 0);
    EXPECT_TRUE(List().empty());
}

TEST_F(FakeSysRoot, UnreadableTtyClassThrowsItsFolderAndTheSystemText)
{
    // Removing sys makes the tty class folder missing. The message names that folder, then gives
    // the system text for ENOENT on the next line.
    fs::remove_all(m_root / "sys");
    std::vector<SSerInfo> list(2);
    try {
        EnumSerialPorts(list, false);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Could not read from " + (m_root / "sys/class/tty").string() + "\nNo such file or directory");
    }
    // The two seeded entries are gone even though the call threw.
    EXPECT_TRUE(list.empty());
}

TEST(EnumSerialPorts, ReadsThisMachineWithoutFailing)
{
    // This works only because the fixture's TearDown restored the default root.
    EXPECT_EQ(GetSerialSysRoot(), "/");
    std::vector<SSerInfo> list;
    EXPECT_NO_THROW(EnumSerialPorts(list, false));
    // Every real port must be under /dev by its own name, and both its names must be filled in
    // even without a by-id link.
    for (const SSerInfo& info : list) {
        EXPECT_EQ(info.m_devicePath, "/dev/" + info.m_portName);
        EXPECT_FALSE(info.m_friendlyName.empty());
        EXPECT_FALSE(info.m_description.empty());
    }
}
