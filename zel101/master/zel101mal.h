// CZel101Mal: the application layer of one master-station session. It owns the session's
// link layer and the per-outstation contexts, and runs two tasks of the task pool: the
// step task drives, for every outstation in turn once its link is up, the start-up
// sequence (general interrogation, delay acquisition, delay transmission, clock
// synchronisation) and then the periodic clock synchronisation, group interrogation and
// general interrogation, pausing kStepPauseMs between its runs, and resting once a whole
// pass over the devices found nothing to do; the receive task takes the ASDUs the link
// layer received, recognises the completions of those requests and hands every other ASDU
// to the points, and is parked while none waits (the link layer wakes it).
// It also builds the ASDUs of the host's immediate and telecontrol commands; every request
// is queued to its outstation and sent by the link layer.
//
// Record flags travel into the frame records of the requests: 0 for the step task and
// telecontrol commands, 512 for the host's immediate commands.
#pragma once

#include "Tool/TaskPool/taskthread.h"
#include "Tool/Thread/winmutex.h"
#include "zel101/master/masterdevicecontext.h"
#include "zel101/master/zel101mdl.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class CIOPortI;
class IDevice;

namespace Zel101 {

class CZel101Master;
class CZel101MDev;
class Zel101Asdu;

class CZel101Mal {
public:
    // The flags of the records of the host's immediate commands.
    static constexpr int32_t kImmediateFlags = 512;
    // The step task's pause between its runs.
    static constexpr int kStepPauseMs = 10;
    // How long the step task rests after a pass over the devices that found nothing to do
    // (and while the master is paused), unless a device's link comes up or a request
    // completes meanwhile: the periods of the requests are counted in whole seconds.
    static constexpr int kIdleStepMs = 1000;

    // Application steps.
    enum StepCode {
        kStepGeneralCall = 0,
        kStepDelayAcquisition = 1,
        kStepDelayTransmission = 2,
        kStepClockSync = 3,
        kStepGroup1 = 4,
        kStepGroup2 = 5,
        kStepGroup9 = 6,
        kStepGroup10 = 7,
        kStepIdle = 8,
    };

    CZel101Mal() = default;
    CZel101Mal(const CZel101Mal&) = delete;
    CZel101Mal& operator=(const CZel101Mal&) = delete;
    virtual ~CZel101Mal();

    // Starts the link layer on the port, then the receive and the step task; whether all
    // three run.
    bool Start(CZel101Master* master, CIOPortI* port);
    // Ends the reads of the link task's step in progress; never waits.
    void Wake() { m_link.RequestStop(); }
    // The link layer queued a received ASDU: the receive task runs.
    void WakeReceiver() { m_receiveTask.Wake(); }
    // A device may have work for the step task (its link came up, or its wait ended): the
    // step task does not rest before its next pass.
    void WakeStepper();
    // Asks all three tasks to end, closes the queues so that nobody waits on them, then
    // waits for the tasks.
    void Stop();

    // The application state of the device starts again; its queued ASDUs are dropped.
    void ResetDevice(CZel101MDev* device);
    // Forgets a device removed from the master.
    void PurgeDevice(CZel101MDev* device);
    // The device's context; null for a removed device.
    std::shared_ptr<MasterDeviceContext> GetContext(CZel101MDev* device);

    // Requests queued to the device (false when it has no context or its queue closed).
    // Those that await a completion set the device waiting and report what they await.
    bool RequestGeneralCall(CZel101MDev* device, int32_t flags);
    bool RequestDelay(CZel101MDev* device, int32_t flags);
    bool SendDelay(CZel101MDev* device, int32_t flags);
    bool RequestClockSync(CZel101MDev* device, int32_t flags);
    // QOI = group + 20.
    bool RequestGroupCall(CZel101MDev* device, uint8_t group, int32_t flags);
    bool SendTest(CZel101MDev* device, int32_t flags);
    bool SendResetProcess(CZel101MDev* device, int32_t flags);
    // Action 5 select, 6 execute, 7 cancel of the telecontrol point with that number.
    bool SendYkCmd(CZel101MDev* device, int32_t number, int32_t action, bool close);

    // What the receive task does with one received ASDU of the device: completions end
    // the device's wait, everything else goes to its points.
    void ApplyReceived(CZel101MDev* device, const CDataNode& record);
    // Applies, on the calling thread, every ASDU the link layer received and the receive
    // task has not taken yet: for a session whose port has ended, before it stops.
    void ApplyPending();

    bool Step();
    bool OnAsdu();

    CZel101Master* GetMaster() const { return m_master; }
    CZel101Mdl& GetLink() { return m_link; }

private:
    void Output(const char* text);
    // Encodes the ASDU for the device and queues it, waiting for room.
    bool Queue(MasterDeviceContext& context, Zel101Asdu& asdu, int32_t flags);
    // Marks the device waiting for the completion of a request of that type.
    void Await(MasterDeviceContext& context, uint8_t type, const char* text);
    void Complete(MasterDeviceContext& context, const char* text);
    // The outstation refused the awaited request: the wait ends with a text naming the
    // request and the cause, and the sequence goes on.
    void Refuse(MasterDeviceContext& context, const char* request, const Zel101Asdu& answer);
    // Whether it requested something or moved the device to another step.
    bool RunStep(CZel101MDev* device, MasterDeviceContext& context);

    MasterDeviceTable m_devices;
    CTaskThread m_receiveTask;
    CTaskThread m_stepTask;
    CWinMutex m_mutex;  // held by every run of either task
    CZel101MDev* m_cursor = nullptr;
    // The step task's pass in progress did something; under the mutex.
    bool m_passBusy = false;
    // Set by WakeStepper, taken at the end of each pass.
    std::atomic<bool> m_stepperWoken{false};
    CZel101Master* m_master = nullptr;
    CZel101Mdl m_link;
};

}  // namespace Zel101
