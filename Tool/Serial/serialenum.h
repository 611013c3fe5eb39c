// The machine's serial ports, as listed by the kernel under /sys/class/tty, with the
// names their USB adapters give under /dev/serial/by-id.
#pragma once

#include <string>
#include <vector>

struct SSerInfo {
    std::string m_devicePath;    // the file to open: /dev/ttyUSB0 and the like
    std::string m_portName;      // ttyUSB0 and the like
    std::string m_friendlyName;  // the display name; the port name when nothing better is known
    bool m_usb = false;          // the port belongs to a USB device
    std::string m_description;   // the device description; the friendly name without "(port)"
};

namespace LibSerial {

// The folder under which sys/class/tty and dev/serial/by-id are read ("/"); tests point it
// at a tree of their own.
void SetSerialSysRoot(const std::string& root);
std::string GetSerialSysRoot();

// An empty friendly name becomes the port name; an empty description becomes the friendly
// name, cut before " (" when that is not at its start and its first ")" is its last
// character ("USB Serial Port (COM3)" describes "USB Serial Port").
void CompleteNames(SSerInfo& info);

// The display name of a /dev/serial/by-id link for a port: bus prefix and interface suffix
// dropped, underscores read as spaces, the port name in parentheses.
std::string FriendlyNameFromId(const std::string& id, const std::string& portName);

}  // namespace LibSerial

// Lists the real UARTs and the USB and AMBA serial ports in name order; with
// skipUnavailable, only those that can be opened now. Throws std::runtime_error with the
// folder and the system's text when the tty class cannot be read.
void EnumSerialPorts(std::vector<SSerInfo>& list, bool skipUnavailable);
