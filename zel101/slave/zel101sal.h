// CZel101Sal: the application layer of one session of the slave station. It owns the
// session's link layer (which keeps the link state) and, per device, the send queues, and
// serves the link layer through ISlaveApplication. It answers the master's commands
// (interrogation, single command, clock synchronisation, test, reset process, delay
// acquisition) on the link task, and turns the slave's spontaneous point changes into
// queued ASDUs on the reporting thread. Everything it answers leaves through the queues
// when the link layer fetches it.
#pragma once

#include "Tool/Buffer/datanode.h"
#include "Tool/IOPort/ioport.h"
#include "Tool/Thread/winmutex.h"
#include "zel101/slave/slaveapplication.h"
#include "zel101/slave/slavedevicecontext.h"
#include "zel101/slave/zel101sdl.h"

#include <cstdint>
#include <map>
#include <memory>

namespace Zel101 {

class CZel101Dev;
class CZel101Slave;

class CZel101Sal : public ISlaveApplication {
public:
    CZel101Sal() = default;
    CZel101Sal(const CZel101Sal&) = delete;
    CZel101Sal& operator=(const CZel101Sal&) = delete;
    virtual ~CZel101Sal();

    // Binds the slave and starts the link task on the port.
    bool Open(CZel101Slave* slave, CIOPortI* port);
    // Wakes the link task's reads and writes by closing the port.
    void Wake();
    // Waits for the link task to stop.
    void Stop();

    // What the link layer asks of the application layer (ISlaveApplication).
    bool HasClass1Data(CZel101Dev* device) override;
    bool FetchData(CZel101Dev* device, int level, bool repeat, CDataNode& out) override;
    // The ASDU of a user-data frame of the master: false (a negative confirmation) when
    // its header does not decode; true for every other ASDU, answered or not.
    bool OnAsdu(CZel101Dev* device, const CDataNode& asdu) override;
    void OnLinkReset(CZel101Dev* device) override;
    // Spontaneous changes: a measured value at class 2; a single point as a type 1 ASDU
    // at class 1 and a time-tagged one at class 2.
    void OnYcChanged(IDevice* device, int32_t number, double value);
    void OnYxChanged(IDevice* device, int32_t number, bool state, const CTimeVal* time);

    // The context of one of the slave's devices, made at first use; null for a device
    // that is not (or no longer) the slave's. A holder keeps it alive after a purge.
    std::shared_ptr<SlaveDeviceContext> GetDeviceContext(IDevice* device);
    // Forgets the device's context, queues and link state at once (the device left the
    // slave).
    void PurgeDevice(IDevice* device);

    CZel101Slave* GetSlave() const { return m_slave; }
    CZel101Sdl& GetLink() { return m_link; }

private:
    void OnSingleCommand(CZel101Dev* device, const CDataNode& asdu);
    void OnInterrogation(CZel101Dev* device, const CDataNode& asdu);
    void OnClockSync(CZel101Dev* device, const CDataNode& asdu);
    void OnTestCommand(CZel101Dev* device, const CDataNode& asdu);
    void OnResetProcess(CZel101Dev* device, const CDataNode& asdu);
    void OnDelayAcquisition(CZel101Dev* device, const CDataNode& asdu);
    // A control-direction type without a handler: its mirror, negative, cause unknown type.
    void RefuseUnknownType(CZel101Dev* device, const Zel101Asdu& header, const CDataNode& asdu, size_t headerLength);

    // Queues the device's interrogation data: every point of one kind in sequence nodes.
    void QueueInterrogationData(CZel101Dev* device, SlaveDeviceContext& context, int32_t kind);
    // The cause of transmission of a point node, with the configured length.
    static AsduCot MakeCot(CZel101Dev* device, uint8_t cause);
    int32_t GetMeasuredType() const;
    void Output(const char* text);

    std::map<IDevice*, std::shared_ptr<SlaveDeviceContext>> m_contexts;
    CWinMutex m_contextMutex;
    CZel101Slave* m_slave = nullptr;
    CZel101Sdl m_link;
};

}  // namespace Zel101
