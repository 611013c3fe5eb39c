/*
 * Lists serial ports by scanning the tty class folder under a settable root. Each entry name must
 * split into a known prefix and a number, and must pass a presence check. The kept names are
 * sorted, then matched against the by-id links for friendly names, optionally probed by opening,
 * and given completed names. The root is the only shared state: a global guarded by a mutex, read
 * once per enumeration, so a change made meanwhile takes effect on the next call.
 */
#include "Tool/Serial/serialenum.h"

#include "Tool/Serial/ovserial.h"
#include "Tool/Serial/serialtexts.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>

namespace LibSerial {

namespace {

// Guards g_root, which SetSerialSysRoot and the enumeration may touch from different threads.
std::mutex g_rootMutex;
// Always ends in "/", so folders are built as root + "sys/..." or root + "dev/...".
std::string g_root = "/";

// The kinds of tty that are serial ports; a ttyS must also have a UART behind it.
const char* const kSerialPrefixes[] = {"ttyS", "ttyUSB", "ttyACM", "ttyAMA"};

struct PortName {
    std::string prefix;
    // Stays -1 when the name matches no prefix, which is how the enumeration skips it.
    long number = -1;
};

PortName SplitName(const std::string& name)
{
    for (const char* prefix : kSerialPrefixes) {
        const size_t length = std::strlen(prefix);
        // Skips a bare prefix and more than six trailing characters; the cap keeps std::stol
        // within long range, so it cannot throw. For example, "ttyUSB12" gives ttyUSB and 12,
        // while "ttySx" fails the digit test.
        if (name.size() <= length || name.compare(0, length, prefix) != 0 || name.size() - length > 6)
            continue;
        const std::string digits = name.substr(length);
        if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return PortName{prefix, std::stol(digits)};
    }
    return PortName{};
}

bool Exists(const std::string& path)
{
    struct stat info{};
    // lstat tests the entry itself without following a link, so a link whose target is missing
    // still counts.
    return ::lstat(path.c_str(), &info) == 0;
}

std::string ReadLink(const std::string& path)
{
    char target[4096];
    // readlink does not add a terminator, so the length builds the string; a failure gives an
    // empty string.
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, size_t(length)) : std::string();
}

// A ttyS is listed only when the kernel found a UART for it (its type is not 0, unknown).
bool HasUart(const std::string& ttyPath)
{
    std::ifstream file(ttyPath + "/type");
    long type = 0;
    // A missing or non-numeric type file reads as no UART.
    return bool(file >> type) && type != 0;
}

// Port name -> by-id link name, for the links that point at a device of that name.
std::map<std::string, std::string> ReadIds(const std::string& folder)
{
    std::map<std::string, std::string> ids;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return ids;
    // Readdir order decides which link wins when several point at one port, since only the first
    // is kept.
    while (const dirent* entry = ::readdir(dir)) {
        const std::string id = entry->d_name;
        if (id == "." || id == "..")
            continue;
        const std::string target = ReadLink(folder + "/" + id);
        const size_t slash = target.rfind('/');
        // Keeps the last path part of the target, so "../../ttyUSB0" maps ttyUSB0.
        const std::string port = slash == std::string::npos ? target : target.substr(slash + 1);
        if (!port.empty() && ids.count(port) == 0)
            ids[port] = id;
    }
    ::closedir(dir);
    return ids;
}

bool CanOpen(const std::string& path)
{
    // O_NONBLOCK keeps the open from waiting on the line, and O_NOCTTY keeps the port from
    // becoming the controlling terminal; the descriptor is closed at once.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

}  // namespace

void SetSerialSysRoot(const std::string& root)
{
    std::lock_guard<std::mutex> lock(g_rootMutex);
    // "/tmp/t" becomes "/tmp/t/", and an empty root becomes "/".
    g_root = root.empty() || root.back() != '/' ? root + "/" : root;
}

std::string GetSerialSysRoot()
{
    std::lock_guard<std::mutex> lock(g_rootMutex);
    return g_root;
}

void CompleteNames(SSerInfo& info)
{
    if (info.m_friendlyName.empty())
        info.m_friendlyName = info.m_portName;
    if (!info.m_description.empty())
        return;
    info.m_description = info.m_friendlyName;
    const size_t open = info.m_description.find(" (");
    const size_t close = info.m_description.find(')');
    if (open != std::string::npos && open > 0 && close == info.m_description.size() - 1)
        info.m_description.erase(open);
}

std::string FriendlyNameFromId(const std::string& id, const std::string& portName)
{
    std::string name = id;
    const size_t bus = name.find('-');
    // For "usb-Maker_Cable_9-if00-port0" this drops "usb-". The "-if" cut then leaves
    // "Maker_Cable_9", which is returned as "Maker Cable 9 (ttyUSB0)".
    if (bus != std::string::npos && bus + 1 < name.size())
        name.erase(0, bus + 1);
    const size_t suffix = name.rfind("-if");
    if (suffix != std::string::npos && suffix > 0 && suffix + 3 < name.size() &&
        std::isdigit(static_cast<unsigned char>(name[suffix + 3])))
        name.erase(suffix);
    std::replace(name.begin(), name.end(), '_', ' ');
    return name + " (" + portName + ")";
}

}  // namespace LibSerial

void EnumSerialPorts(std::vector<SSerInfo>& list, bool skipUnavailable)
{
    using namespace LibSerial;
    // Cleared first, so a throw leaves the list empty.
    list.clear();
    const std::string root = GetSerialSysRoot();
    const std::string classFolder = root + "sys/class/tty";
    DIR* dir = ::opendir(classFolder.c_str());
    if (dir == nullptr)
        throw std::runtime_error(kCouldNotReadFrom + classFolder + "\n" + SystemErrorText(errno));

    std::vector<std::pair<PortName, std::string>> ports;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const PortName split = SplitName(name);
        if (split.number < 0)
            continue;
        const std::string ttyPath = classFolder + "/" + name;
        // ttyS entries exist for every possible UART slot, so they need a known UART type; the
        // other prefixes need a device entry.
        const bool present = split.prefix == "ttyS" ? HasUart(ttyPath) : Exists(ttyPath + "/device");
        if (present)
            ports.emplace_back(split, name);
    }
    ::closedir(dir);
    // Sorts by prefix text and then by number, so ttyUSB2 comes before ttyUSB10, and ttyACM ports
    // come before ttyS ones.
    std::sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) {
        return a.first.prefix != b.first.prefix ? a.first.prefix < b.first.prefix : a.first.number < b.first.number;
    });

    // A missing by-id folder gives an empty map, and every port then keeps its port name as
    // friendly name.
    const std::map<std::string, std::string> ids = ReadIds(root + "dev/serial/by-id");
    for (const auto& [split, name] : ports) {
        SSerInfo info;
        info.m_portName = name;
        // Built under the same root, so a test tree also redirects the path probed by CanOpen.
        info.m_devicePath = root + "dev/" + name;
        info.m_usb = split.prefix == "ttyUSB" || split.prefix == "ttyACM";
        const auto id = ids.find(name);
        if (id != ids.end())
            info.m_friendlyName = FriendlyNameFromId(id->second, name);
        // A port that fails the probe is dropped before its names are completed.
        if (skipUnavailable && !CanOpen(info.m_devicePath))
            continue;
        CompleteNames(info);
        list.push_back(info);
    }
}
