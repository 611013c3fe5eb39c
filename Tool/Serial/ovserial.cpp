/*
 * Drives a POSIX serial device. A name such as COM1 maps to /dev/ttyS0, and the line is opened
 * raw, non-blocking and exclusive. Reads and writes wait in poll on the device and on an eventfd
 * that a stop writes to. Each Read or Write holds an Operation, and Close first signals the stop
 * and then waits for the count of operations to reach zero before it closes the descriptors.
 * Settings are kept twice, as the values asked for and as a termios copy; setters update both
 * under the mutex and apply them at once while a descriptor is open.
 */
#include "Tool/Serial/ovserial.h"

#include "Tool/Serial/serialrate2.h"

#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace LibSerial {

namespace {

// The last error any device recorded, shared by the whole process under g_errorMutex;
// LastSerialErrorText hands out a copy.
std::mutex g_errorMutex;
std::string g_errorText;

// strerror_r comes in a GNU and an XSI form; both are taken.
[[maybe_unused]] const char* ErrorText(int result, const char* buffer)
{
    return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* ErrorText(const char* result, const char*)
{
    return result;
}

struct LineRate {
    int32_t baud;
    speed_t speed;  // B0: no termios constant, set through termios2
};

// The only rates ProgrammedBaudRate accepts. An entry with B0 is kept as m_customRate and set by
// SetCustomLineRate after tcsetattr.
constexpr LineRate kLineRates[] = {
    {110, B110},     {300, B300},     {600, B600},       {1200, B1200},   {2400, B2400},
    {4800, B4800},   {9600, B9600},   {14400, B0},       {19200, B19200}, {38400, B38400},
    {56000, B0},     {57600, B57600}, {115200, B115200}, {128000, B0},    {256000, B0},
};

bool AllDigits(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

}  // namespace

// A name with a slash is used as a path. COMn, with n at least 1 and under ten digits, which keeps
// stol in range, maps to /dev/ttyS(n-1), e.g. COM3 to /dev/ttyS2. Anything else, COM0 included, is
// prefixed with /dev/.
std::string DevicePathOf(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return name;
    const std::string number = name.size() > 3 ? name.substr(3) : std::string();
    if (strncasecmp(name.c_str(), "COM", 3) == 0 && AllDigits(number) && number.size() < 10) {
        const long n = std::stol(number);
        if (n >= 1)
            return "/dev/ttyS" + std::to_string(n - 1);
    }
    return "/dev/" + name;
}

// Folds rates the table lacks onto a listed one: 50 to 200 become 110, 1800 becomes 1200, 76800
// becomes 57600. Other rates pass unchanged.
int32_t StoredBaudRate(int32_t baud)
{
    switch (baud) {
    case 50:
    case 75:
    case 134:
    case 150:
    case 200:
        return 110;
    case 1800:
        return 1200;
    case 76800:
        return 57600;
    default:
        return baud;
    }
}

// The folded rate if the table lists it, else 0. For example, 1800 gives 1200, and 250000 gives 0,
// which matches no entry, so ChangeBaudRate leaves the line speed as it was.
int32_t ProgrammedBaudRate(int32_t baud)
{
    const int32_t rate = StoredBaudRate(baud);
    for (const LineRate& entry : kLineRates) {
        if (entry.baud == rate)
            return rate;
    }
    return 0;
}

// Stop code 1 (one and a half) is allowed only with five data bits, and code 2 (two) is never
// allowed with five.
bool DataAndStopBitsClash(int32_t dataBits, int32_t stopBits)
{
    return (dataBits == 5 && stopBits == 2) || (dataBits != 5 && stopBits == 1);
}

std::string LastSerialErrorText()
{
    std::lock_guard<std::mutex> lock(g_errorMutex);
    return g_errorText;
}

std::string SystemErrorText(int error)
{
    char buffer[256] = {};
    return ErrorText(strerror_r(error, buffer, sizeof buffer), buffer);
}

// The text is formatted before the lock is taken, so the mutex is held only for the assignment.
void RecordLastError(int error)
{
    std::string text = SystemErrorText(error);
    std::lock_guard<std::mutex> lock(g_errorMutex);
    g_errorText = std::move(text);
}

// A read or write in progress: while one lives, Close leaves the descriptors open.
class OvSerialCommImp_Win::Operation {
public:
    // Registers only while the device is open, not closing and not stopped. Otherwise m_fd stays
    // -1, the operation tests false, and Read and Write return -1. The descriptors are copied
    // under the lock and stay valid after it is released, because Close waits for m_active to
    // reach zero.
    explicit Operation(OvSerialCommImp_Win& device) : m_device(device)
    {
        std::lock_guard<std::mutex> lock(device.m_mutex);
        if (!device.m_open || device.m_closing || device.IsStopSignalled())
            return;
        ++device.m_active;
        m_fd = device.m_fd;
        m_wakeFd = device.m_wakeFd;
    }
    // The last operation to finish wakes a Close that waits on m_idle.
    ~Operation()
    {
        if (m_fd < 0)
            return;
        std::lock_guard<std::mutex> lock(m_device.m_mutex);
        if (--m_device.m_active == 0)
            m_device.m_idle.notify_all();
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    explicit operator bool() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    int WakeFd() const { return m_wakeFd; }

private:
    OvSerialCommImp_Win& m_device;
    int m_fd = -1;
    int m_wakeFd = -1;
};

OvSerialCommImp_Win::OvSerialCommImp_Win()
{
    // Gives m_settings a starting value, which the first Open's clash check reads as the old stop
    // bits.
    SetSettings(SerialSettings());
}

OvSerialCommImp_Win::~OvSerialCommImp_Win()
{
    Close();
}

bool OvSerialCommImp_Win::Open(const std::string& name, const SerialSettings& settings)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An open device keeps its line: the name and settings passed are ignored.
    if (m_open)
        return true;
    m_name = name;
    // O_NONBLOCK makes read and write return EAGAIN, so all waiting happens in poll, where the
    // stop eventfd can break it. O_NOCTTY keeps the tty from becoming the controlling terminal.
    const int fd = ::open(DevicePathOf(name).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        RecordLastError(errno);
        return false;
    }
    termios line{};
    const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // TIOCEXCL makes further opens of the tty fail while this descriptor holds it. Any failure
    // closes what was made and records errno.
    if (::ioctl(fd, TIOCEXCL) < 0 || ::tcgetattr(fd, &line) < 0 || wakeFd < 0) {
        RecordLastError(errno);
        if (wakeFd >= 0)
            ::close(wakeFd);
        ::close(fd);
        return false;
    }
    // Raw bytes both ways; parity is generated but never checked, so a byte with a parity
    // error still reaches the frame parser, which judges it.
    ::cfmakeraw(&line);
    // CLOCAL ignores the modem lines, so nothing waits on carrier; CREAD turns the receiver on.
    line.c_cflag |= CLOCAL | CREAD;
    line.c_iflag &= ~(INPCK | IXON | IXOFF | IXANY);
    // With VMIN and VTIME at 0, a read returns at once with whatever is there, and poll does the
    // waiting.
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    // m_line is rebuilt from this raw base on each Open, and a custom rate from an earlier open is
    // dropped before ChangeSettings and Apply program the new ones.
    m_line = line;
    m_customRate = 0;
    m_fd = fd;
    m_wakeFd = wakeFd;
    // The stop flag is cleared only here, so a SignalStop without a Close keeps failing every read
    // and write until the next Open.
    m_stop.store(false, std::memory_order_release);
    ChangeSettings(settings);
    Apply();
    ::tcflush(fd, TCIOFLUSH);
    m_open = true;
    return true;
}

bool OvSerialCommImp_Win::Close()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_open)
        return true;
    // A second Close waits until the first has finished closing, then returns.
    if (m_closing) {
        m_idle.wait(lock, [this] { return !m_open; });
        return true;
    }
    m_closing = true;
    // Stopping first wakes every Read and Write blocked in poll or tcdrain, so the wait for
    // m_active to reach zero ends.
    StopLocked();
    m_idle.wait(lock, [this] { return m_active == 0; });
    // Exclusive use ends with this descriptor, even where another one keeps the tty open.
    ::ioctl(m_fd, TIOCNXCL);
    ::close(m_fd);
    ::close(m_wakeFd);
    m_fd = -1;
    m_wakeFd = -1;
    m_open = false;
    m_closing = false;
    // Wakes any Close that waits for m_open to turn false.
    m_idle.notify_all();
    return true;
}

void OvSerialCommImp_Win::SignalStop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    StopLocked();
}

// The eventfd is never read, so once it has been written it stays readable, and every later poll
// sees the stop at once until Open makes a new one.
void OvSerialCommImp_Win::StopLocked()
{
    m_stop.store(true, std::memory_order_release);
    // Without a descriptor only the flag is set; Operation still refuses to start.
    if (m_fd < 0)
        return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t signalled = ::write(m_wakeFd, &one, sizeof one);
    // Discarding the output also releases a writer waiting for its bytes to drain.
    ::tcflush(m_fd, TCOFLUSH);
}

OvSerialCommImp_Win::Wakeup OvSerialCommImp_Win::Wait(const Operation& operation, short events, int ms,
                                                      std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        int left = -1;
        if (ms >= 0) {
            const auto rest = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            left = rest.count() > 0 ? int(rest.count()) : 0;
        }
        pollfd entries[2] = {{operation.Fd(), events, 0}, {operation.WakeFd(), POLLIN, 0}};
        const int result = ::poll(entries, 2, left);
        if (result < 0) {
            if (errno == EINTR)
                continue;
            RecordLastError(errno);
            return Wakeup::kError;
        }
        if (result == 0)
            return Wakeup::kTimeout;
        if (entries[1].revents != 0)
            return Wakeup::kStop;
        if ((entries[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            return Wakeup::kHangUp;
        return Wakeup::kReady;
    }
}

int OvSerialCommImp_Win::Read(char* buffer, int n, int ms)
{
    Operation operation(*this);
    if (!operation)
        return -1;
    if (n <= 0 || buffer == nullptr)
        return 0;
    // A negative ms gives a deadline of now, which Wait ignores because it then polls without
    // limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    bool hungUp = false;
    for (;;) {
        // Reads first and polls only when nothing is there; a read of 0 or EAGAIN leads to the
        // wait.
        const ssize_t count = ::read(operation.Fd(), buffer, size_t(n));
        if (count > 0)
            return int(count);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno != EAGAIN) {
            RecordLastError(errno);
            return -1;
        }
        // After a hang-up the loop keeps taking what the driver still holds, and the first empty
        // read then reports EIO.
        if (hungUp) {
            RecordLastError(EIO);
            return -1;
        }
        switch (Wait(operation, POLLIN, ms, deadline)) {
        case Wakeup::kReady:
            break;
        case Wakeup::kHangUp:
            hungUp = true;  // read what is left, then report the hang-up
            break;
        case Wakeup::kTimeout:
            return 0;
        case Wakeup::kStop:
        case Wakeup::kError:
            return -1;
        }
    }
}

int OvSerialCommImp_Win::Write(const char* data, int n, int ms)
{
    Operation operation(*this);
    if (!operation)
        return -1;
    if (n <= 0 || data == nullptr)
        return 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    int written = 0;
    bool timedOut = false;
    // A time-out ends the loop with the bytes written so far, which are still drained and
    // returned. A count below n therefore means a time-out, and 0 written skips tcdrain.
    while (written < n && !timedOut) {
        const ssize_t count = ::write(operation.Fd(), data + written, size_t(n - written));
        if (count > 0) {
            written += int(count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno != EAGAIN) {
            RecordLastError(errno);
            return -1;
        }
        switch (Wait(operation, POLLOUT, ms, deadline)) {
        case Wakeup::kReady:
            break;
        case Wakeup::kTimeout:
            timedOut = true;
            break;
        case Wakeup::kHangUp:
            RecordLastError(EIO);
            return -1;
        case Wakeup::kStop:
        case Wakeup::kError:
            return -1;
        }
    }
    // The caller's reply timer starts when the bytes have left the port.
    while (written > 0 && ::tcdrain(operation.Fd()) < 0) {
        // tcdrain is retried on EINTR; a stop's TCOFLUSH lets it return early.
        if (errno != EINTR) {
            RecordLastError(errno);
            return -1;
        }
    }
    // A close while draining discarded what was still waiting to leave.
    return IsStopSignalled() ? -1 : written;
}

// While no descriptor is open, only the stored copies change, and the next Open starts m_line
// afresh from the device and applies its own settings.
void OvSerialCommImp_Win::SetSettings(const SerialSettings& settings)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ChangeSettings(settings);
    if (m_fd >= 0)
        Apply();
}

void OvSerialCommImp_Win::SetFlowControl(int32_t code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ChangeFlowControl(code);
    if (m_fd >= 0)
        Apply();
}

void OvSerialCommImp_Win::SetParity(int32_t code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ChangeParity(code);
    if (m_fd >= 0)
        Apply();
}

void OvSerialCommImp_Win::SetDataBits(int32_t bits)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ChangeDataBits(bits);
    if (m_fd >= 0)
        Apply();
}

void OvSerialCommImp_Win::SetStopBits(int32_t code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ChangeStopBits(code);
    if (m_fd >= 0)
        Apply();
}

void OvSerialCommImp_Win::SetBaudRate(int32_t baud)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ChangeBaudRate(baud);
    if (m_fd >= 0)
        Apply();
}

void OvSerialCommImp_Win::ChangeSettings(const SerialSettings& settings)
{
    ChangeBaudRate(settings.m_baud);
    // The new data and stop bits are judged as a pair, not each against the other's old
    // value. A pair that clashes in itself keeps its data bits and the old stop bits, or
    // one stop bit when those clash with the new data bits too.
    int32_t stopBits = settings.m_stopBits;
    if (DataAndStopBitsClash(settings.m_dataBits, stopBits))
        stopBits = DataAndStopBitsClash(settings.m_dataBits, m_settings.m_stopBits) ? 0 : m_settings.m_stopBits;
    // Stop code 0 clashes with no data bit count, so this reset lets ChangeDataBits accept the new
    // count before ChangeStopBits checks the pair. Example: old code 2 and new 5 data bits with
    // code 1. The pair fits, code 0 lets 5 bits in, and then code 1 is stored, where the old code
    // 2 would have rejected the 5 bits.
    m_settings.m_stopBits = 0;
    ChangeDataBits(settings.m_dataBits);
    ChangeStopBits(stopBits);
    ChangeParity(settings.m_parity);
    ChangeFlowControl(settings.m_flowControl);
}

void OvSerialCommImp_Win::ChangeBaudRate(int32_t baud)
{
    // m_settings keeps the folded rate even when the table lacks it, while m_line and m_customRate
    // change only for a listed rate. For example, 14400 has no termios constant, so it becomes
    // m_customRate, the termios speed stays as before, and Apply overrides it.
    m_settings.m_baud = StoredBaudRate(baud);
    const int32_t rate = ProgrammedBaudRate(baud);
    for (const LineRate& entry : kLineRates) {
        if (entry.baud != rate)
            continue;
        if (entry.speed == B0) {
            m_customRate = rate;
        } else {
            m_customRate = 0;
            ::cfsetispeed(&m_line, entry.speed);
            ::cfsetospeed(&m_line, entry.speed);
        }
    }
}

void OvSerialCommImp_Win::ChangeDataBits(int32_t bits)
{
    // A count that clashes with the current stop code is ignored entirely. Counts outside 5 to 8
    // are stored but leave CSIZE alone.
    if (DataAndStopBitsClash(bits, m_settings.m_stopBits))
        return;
    m_settings.m_dataBits = bits;
    constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    if (bits >= 5 && bits <= 8)
        m_line.c_cflag = (m_line.c_cflag & ~CSIZE) | kSizes[bits - 5];
}

void OvSerialCommImp_Win::ChangeStopBits(int32_t code)
{
    // A clashing code is ignored. Codes other than 0 to 2 are stored but leave CSTOPB alone.
    if (DataAndStopBitsClash(m_settings.m_dataBits, code))
        return;
    m_settings.m_stopBits = code;
    // With five data bits a UART sends one and a half stop bits for CSTOPB.
    if (code == 0)
        m_line.c_cflag &= ~CSTOPB;
    else if (code == 1 || code == 2)
        m_line.c_cflag |= CSTOPB;
}

void OvSerialCommImp_Win::ChangeParity(int32_t code)
{
    // Codes 0 to 2 are none, odd and even. Code 3 sets stick parity with PARODD (mark), and code 4
    // sets it without PARODD (space). Other codes are stored and leave the bits unchanged.
    m_settings.m_parity = code;
    constexpr tcflag_t kParityBits = PARENB | PARODD | CMSPAR;
    constexpr tcflag_t kByCode[] = {0, PARENB | PARODD, PARENB, PARENB | CMSPAR | PARODD, PARENB | CMSPAR};
    if (code >= 0 && code <= 4)
        m_line.c_cflag = (m_line.c_cflag & ~kParityBits) | kByCode[code];
}

void OvSerialCommImp_Win::ChangeFlowControl(int32_t code)
{
    // 0 turns all flow control off, 1 turns on RTS/CTS, and 2 turns on XON/XOFF both ways without
    // IXANY. Other codes are stored and change nothing.
    m_settings.m_flowControl = code;
    switch (code) {
    case 0:
        m_line.c_cflag &= ~CRTSCTS;
        m_line.c_iflag &= ~(IXON | IXOFF | IXANY);
        break;
    case 1:
        m_line.c_cflag |= CRTSCTS;
        m_line.c_iflag &= ~(IXON | IXOFF | IXANY);
        break;
    case 2:
        m_line.c_cflag &= ~CRTSCTS;
        m_line.c_iflag = (m_line.c_iflag & ~IXANY) | IXON | IXOFF;
        break;
    default:
        break;
    }
}

void OvSerialCommImp_Win::Apply()
{
    // The custom rate is set after tcsetattr so that it overrides the termios speed. A failure of
    // either is only recorded, so callers learn of it through LastSerialErrorText.
    if (::tcsetattr(m_fd, TCSANOW, &m_line) < 0 || (m_customRate != 0 && !SetCustomLineRate(m_fd, m_customRate)))
        RecordLastError(errno);
}

void OvSerialCommImp_Win::SetDtr(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const int line = TIOCM_DTR;
    // Acts only while open, and the lock keeps Close from closing m_fd during the ioctl.
    if (m_open && ::ioctl(m_fd, on ? TIOCMBIS : TIOCMBIC, &line) < 0)
        RecordLastError(errno);
}

void OvSerialCommImp_Win::SetRts(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const int line = TIOCM_RTS;
    if (m_open && ::ioctl(m_fd, on ? TIOCMBIS : TIOCMBIC, &line) < 0)
        RecordLastError(errno);
}

bool OvSerialCommImp_Win::IsOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_open;
}

bool OvSerialCommImp_Win::GetInQueue(int32_t* count) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int waiting = 0;
    // False, with *count untouched, when the device is closed or the ioctl fails; otherwise the
    // number of bytes waiting to be read.
    if (!m_open || ::ioctl(m_fd, FIONREAD, &waiting) < 0)
        return false;
    *count = waiting;
    return true;
}

std::string OvSerialCommImp_Win::GetName() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_name;
}

SerialSettings OvSerialCommImp_Win::GetSettings() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_settings;
}

// A copy of the termios the next Apply would set.
termios OvSerialCommImp_Win::GetLine() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_line;
}

}  // namespace LibSerial
