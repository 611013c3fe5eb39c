// CZel104Sal: the application layer of one accepted master. It owns the connection's link
// and, per station of the slave, two send queues; its send task hands the queued ASDUs to
// the link, station by station, class 1 data first, and its receive task answers the
// master's commands (interrogation, single command, clock synchronisation, test, reset
// process) from the points and refuses every other control-direction request. Point
// changes reach it on the changing thread and wait in the queues like every answer.
//
// Neither task waits on its worker: with nothing to do each parks until the link or a
// point change wakes it (see CZel104Link::SetQueueTasks).
//
// Locks, in this order: the connection mutex (held by either task while it acts, never
// while it waits for input), the queue map's mutex, a queue's mutex, a point manager;
// the callback list last. Nothing here takes the slave's mutex.
#pragma once

#include "Tool/TaskPool/taskthread.h"
#include "Tool/Thread/winmutex.h"
#include "zel104/slave/zel104asdunode.h"
#include "zel104/slave/zel104sdl.h"

#include <cstdint>
#include <map>
#include <memory>

class CTaskThreadPool;
class IDevice;

namespace Zel101 {
class Zel101Asdu;
}

namespace Zel104 {

class CZel104Slave;

class CZel104Sal {
public:
    // The link shares the accepted socket.
    explicit CZel104Sal(const LibSocket::OvTcpStream& stream, CIntervalTimer::NowSource now = {});
    CZel104Sal(const CZel104Sal&) = delete;
    CZel104Sal& operator=(const CZel104Sal&) = delete;
    ~CZel104Sal();

    // Opens the link, starts both tasks and queues an end of initialisation for every
    // station: true when the link and both tasks started.
    bool Start(CZel104Slave* slave, CTaskThreadPool* pool = nullptr);
    // Ends every wait of the connection at once; never waits.
    void Wake();
    // Stops the link first (its queue waits fail), then waits for the connection's tasks
    // and the link's, then closes the socket.
    void Stop();
    // The link's receive task runs and nobody asked it to stop.
    bool IsRunning() const;

    // Spontaneous changes: a measured value at level 1; a single point as type 1 at
    // level 0 and as type 30 at level 1.
    void ReportYc(IDevice* station, int32_t number, double value);
    void ReportYx(IDevice* station, int32_t number, bool state, const CTimeVal* time);
    // Drops the station's queues at once (the station left the slave).
    void PurgeStation(IDevice* station);

    CZel104Sdl& GetLink() { return m_link; }

private:
    bool RunSend();
    bool RunReceive();
    // Tells the send task that something was queued.
    void Signal();
    // Hands what the queues hold to the link in passes, as long as it takes them at once:
    // a pass empties the connection's own queue, then serves the stations in list order,
    // each with its whole level 0 and then at most one ASDU of level 1; passes follow each
    // other until one finds nothing left to send. A pass the link holds up goes on where
    // it stood when the link has room again, so the order is the queues' whatever the
    // link's pace. Nothing is taken from a queue while the link cannot send; when it stops
    // sending, the next pass starts from the beginning.
    void SendQueued();
    // What offering a level's next ASDU to the link came to: none left; handed over;
    // taken from its queue but refused by the link in the meantime (it waits in m_pending
    // and goes first); not taken, as the link cannot send now.
    enum class Offer { kNone, kHandedOver, kKept, kHeldUp };
    // The level's next ASDU, taken from the queue only when the link can send it now.
    Offer OfferNext(StationQueues& queues, int level);
    // Offers the level's ASDUs until none is left: false when the link held them up.
    bool OfferAll(StationQueues& queues, int level);
    // The connection's own queue, then the stations from the pass's position on: false
    // when the link held the pass up.
    bool RunPass();
    // The link takes an ASDU now; when it cannot send at all, the pass starts anew.
    bool LinkHasRoom();
    // Hands the fetched ASDU to the link if it takes it now: true when none waits any more.
    bool HandOver();
    // A received ASDU with its decoded header.
    struct Request {
        const CDataNode& m_octets;
        const Zel101::Zel101Asdu& m_header;
        size_t m_headerLength;
    };

    void OnAsdu(const CDataNode& asdu);
    void OnInterrogation(IDevice* station, const CDataNode& asdu);
    void QueueInterrogationData(IDevice* station, StationQueues& queues, int32_t kind);
    void OnSingleCommand(IDevice* station, const Request& request);
    void OnClockSync(IDevice* station, const Request& request);
    void OnTestCommand(IDevice* station, const Request& request);
    void OnResetProcess(IDevice* station, const Request& request);
    // The request's mirror with P/N set and the cause, in the station's queues or, for no
    // station, the connection's own.
    void Refuse(IDevice* station, const Request& request, uint8_t cause);

    // The station's queues, made at first use; null for a station the slave does not
    // have (any more). A holder keeps them alive after a purge.
    std::shared_ptr<StationQueues> GetQueues(IDevice* station);
    // A point node of the station with the configured lengths.
    CZel104AsduNode MakePointNode(IDevice* station, int32_t type, uint8_t cause, bool sequence) const;
    void Output(const char* text);

    CZel104Slave* m_slave = nullptr;
    CZel104Sdl m_link;
    CWinMutex m_mutex;
    CWinMutex m_queueMutex;
    std::map<IDevice*, std::shared_ptr<StationQueues>> m_queues;
    // Refusals of requests for no station of the slave.
    StationQueues m_ownQueues{nullptr};
    // Fetched from a queue and not yet taken by the link (its state changed in between):
    // kept for the next run. Only the send task touches it.
    CDataNode m_pending;
    // Where the send pass stands; only the send task touches it.
    struct SendPass {
        enum Stage { kLevel0, kLevel1, kDone };
        IDevice* m_station = nullptr;  // the station served; null: the connection's own queue
        Stage m_stage = kLevel0;       // how far the station's turn has come
        bool m_again = false;          // something was taken or the pass was held up: another follows
    };
    SendPass m_pass;
    CTaskThread m_sendTask;
    CTaskThread m_receiveTask;
};

}  // namespace Zel104
