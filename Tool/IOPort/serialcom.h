// The serial port: a serial device read by a reader thread of its own into the receive
// queue, and written directly by the caller's thread.
#pragma once

#include "Tool/IOPort/ioport.h"
#include "Tool/IOPort/serialparam.h"
#include "Tool/Serial/ovserial.h"
#include "Tool/Thread/ovthread.h"

#include <atomic>
#include <mutex>
#include <string>

class ISerialCom : public CBufferIOPortI {
public:
    using CBufferIOPortI::CBufferIOPortI;

    // A chunk the reader took from the device.
    virtual void OnReceive(const char* data, int length) = 0;
};

// Stop order: the device is signalled to stop (which wakes the reader and any writer at
// once), the reader is joined, then the device is closed. A stop is never lost: only the
// next Open clears it.
class CSerialCom : public ISerialCom {
public:
    CSerialCom();
    ~CSerialCom() override;

    // Opens the device with the settings (no flow control) and starts the reader; a port
    // that is open is closed first. False, with the reason in GetErrorText, when the device
    // cannot be opened.
    bool Open(const SSerialParam& settings);

    // The port name the device was opened with.
    std::string GetName() const override;
    void Close() override;
    // Writes within ms (no limit when negative) and waits until the bytes have left the
    // port: the bytes written, or -1 when the device failed or the port was closed meanwhile.
    int WriteRaw(const char* data, int length, int ms) override;
    // The reader runs: it ends on a stop and when the line hangs up or fails.
    bool IsOpenRaw() const override;
    // From the settings of the last successful open.
    int64_t GetOctetMicros() const override { return m_octetMicros.load(); }
    void OnReceive(const char* data, int length) override;

    // The last failure of any serial device of the process, as the system words it.
    static std::string GetErrorText();
    const LibSerial::OvSerialCommImp_Win& GetDevice() const { return m_device; }

private:
    void ReadLoop();
    void CloseLocked();

    LibSerial::OvSerialCommImp_Win m_device;
    LibThread::OvThread m_reader;
    std::mutex m_openMutex;  // serialises Open and Close
    std::atomic<int64_t> m_octetMicros{0};
};
