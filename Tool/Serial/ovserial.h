// Serial devices: a port opened in raw mode, programmed from the user's line settings,
// read and written with time-outs. Every wait of a read or write also watches a stop
// signal beside the port, so a stop or a close wakes it at once.
#pragma once

#include <termios.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace LibSerial {

struct SerialSettings {
    int32_t m_baud = 9600;
    int32_t m_dataBits = 8;     // 5 to 8
    int32_t m_stopBits = 0;     // 0 one, 1 one and a half, 2 two
    int32_t m_parity = 0;       // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int32_t m_flowControl = 0;  // 0 none, 1 RTS/CTS, 2 XON/XOFF
};

// The port a new serial setting names.
inline constexpr const char* kDefaultPortName = "ttyS0";

// The device file of a port name: a name with "/" is a path; "COMn" (as the Windows
// build stored it) is /dev/ttyS(n-1); any other name is taken under /dev/.
std::string DevicePathOf(const std::string& name);

// The rate a baud setting is kept as, and the rate it programs (0: the line keeps its rate).
int32_t StoredBaudRate(int32_t baud);
int32_t ProgrammedBaudRate(int32_t baud);

// Five data bits cannot have two stop bits, and one and a half stop bits need five data bits.
bool DataAndStopBitsClash(int32_t dataBits, int32_t stopBits);

// The system's text of the last failure of any serial device in the process.
std::string LastSerialErrorText();
void RecordLastError(int error);
// The system's text of an errno value.
std::string SystemErrorText(int error);

// The abstract serial device.
class OvSerialCommImp {
public:
    virtual ~OvSerialCommImp() = default;

    virtual bool Open(const std::string& name, const SerialSettings& settings) = 0;
    virtual bool Close() = 0;
    virtual int Read(char* buffer, int n, int ms) = 0;
    virtual int Write(const char* data, int n, int ms) = 0;
    virtual void SetSettings(const SerialSettings& settings) = 0;
    virtual void SetFlowControl(int32_t code) = 0;
    virtual void SetParity(int32_t code) = 0;
    virtual void SetDataBits(int32_t bits) = 0;
    virtual void SetStopBits(int32_t code) = 0;
    virtual void SetBaudRate(int32_t baud) = 0;
    virtual void SetDtr(bool on) = 0;
    virtual void SetRts(bool on) = 0;
    virtual void SignalStop() = 0;

protected:
    SerialSettings m_settings;  // as last accepted by the setters
    std::string m_name;
};

// The serial device on a tty: raw mode, exclusive, non-blocking descriptor waited on with
// poll beside an eventfd that carries the stop signal.
//
// Read and Write may run at the same time on two threads. A stop (SignalStop, or Close
// from any thread) lasts until the next Open: every read or write waiting then, or
// started later, returns -1 at once. Close waits for them to leave before it closes the
// descriptor. The setters only store their values while no port is open.
class OvSerialCommImp_Win : public OvSerialCommImp {
public:
    OvSerialCommImp_Win();
    ~OvSerialCommImp_Win() override;
    OvSerialCommImp_Win(const OvSerialCommImp_Win&) = delete;
    OvSerialCommImp_Win& operator=(const OvSerialCommImp_Win&) = delete;

    // Opens the port in raw mode with the settings; true at once when already open.
    // False, with the reason in LastSerialErrorText, when it cannot be opened.
    bool Open(const std::string& name, const SerialSettings& settings) override;
    // Stops and wakes every read and write, discards what has not left the port, waits for
    // the reads and writes to leave and closes it. True once closed.
    bool Close() override;
    // Waits up to ms (no limit when negative) for data and reads what is there, at most n
    // bytes: the count, 0 when nothing came in time, -1 when the port is not open, is
    // stopped, has hung up or failed.
    int Read(char* buffer, int n, int ms) override;
    // Writes the n bytes within ms (no limit when negative) and waits until they have left
    // the port: n, or the bytes written when the time ran out (0 when none), or -1 when
    // the port is not open, is stopped or failed.
    int Write(const char* data, int n, int ms) override;
    void SetSettings(const SerialSettings& settings) override;
    void SetFlowControl(int32_t code) override;
    void SetParity(int32_t code) override;
    void SetDataBits(int32_t bits) override;
    void SetStopBits(int32_t code) override;
    void SetBaudRate(int32_t baud) override;
    void SetDtr(bool on) override;
    void SetRts(bool on) override;
    // Wakes every read and write and fails those that follow, until the next Open; the
    // output not yet sent is discarded. A stop is never lost: nothing but Open clears it.
    void SignalStop() override;

    bool IsOpen() const;
    bool IsStopSignalled() const { return m_stop.load(std::memory_order_acquire); }
    // The bytes waiting in the input queue; false when closed.
    bool GetInQueue(int32_t* count) const;
    std::string GetName() const;
    SerialSettings GetSettings() const;
    // The line record as last written to the port.
    termios GetLine() const;

private:
    class Operation;
    enum class Wakeup { kReady, kTimeout, kStop, kHangUp, kError };

    static Wakeup Wait(const Operation& operation, short events, int ms,
                       std::chrono::steady_clock::time_point deadline);

    // Each changes the stored value and the line record; Apply writes the record.
    void ChangeBaudRate(int32_t baud);
    void ChangeDataBits(int32_t bits);
    void ChangeStopBits(int32_t code);
    void ChangeParity(int32_t code);
    void ChangeFlowControl(int32_t code);
    void ChangeSettings(const SerialSettings& settings);
    void Apply();
    // Sets the stop flag, wakes the waits and discards the output not yet sent.
    void StopLocked();

    mutable std::mutex m_mutex;  // guards everything below but the stop flag
    std::condition_variable m_idle;
    int m_fd = -1;
    int m_wakeFd = -1;
    bool m_open = false;
    bool m_closing = false;
    int m_active = 0;  // reads and writes in progress
    std::atomic<bool> m_stop{false};
    termios m_line{};      // what was last written to the line (its speed always a termios one)
    int32_t m_customRate = 0;  // a rate without termios constant, set over m_line's
};

}  // namespace LibSerial
