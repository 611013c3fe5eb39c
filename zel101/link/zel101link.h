// CZel101Link: the IEC 60870-5-101 link procedures that the master and the slave station
// share. One operation per link service builds the FT1.2 frame for one device, applies
// the frame-count-bit rules and, for the primary services that expect an answer, waits
// for the reply and hands it to the link layer (OnFrame). The link layer that derives
// from it supplies the port access, the per-device frame count bit and the run state.
//
// A primary service with a reply is a CLinkExchange run in phases: the request is sent,
// the frames that come are taken until the reply, and once the reply time-out of the
// request has passed the request goes again or the service ends. The blocking services
// run the phases to the end at once; a link task that must not hold its worker waits
// between them elsewhere (PollExchange).
//
// A frame is the reply only when it comes from the station asked, was read after the
// request went out and answers that request; frames read before the request goes out are
// taken first. Requests of the other station go to the link layer as they come; any other
// answer is left to OnStrayAnswer, so that a late, repeated or misaddressed answer steers
// nothing and none of its data reaches the application twice.
//
// Every service holds the service mutex for its whole run (the parked form for each of its
// phases), so the services of one link never overlap. Lock order: service mutex, then
// write mutex, then read mutex.
#pragma once

#include "Tool/Thread/winmutex.h"
#include "framework/link.h"
#include "zel101/frame/zel101frame.h"
#include "zel101/link/linkstate.h"

#include <chrono>

class CIOPortI;

namespace Zel101 {

class CZel101Dev;

// Link function codes of primary (PRM 1) and secondary (PRM 0) frames.
namespace LinkFunction {
inline constexpr uint8_t kResetRemoteLink = 0;
inline constexpr uint8_t kTestLink = 2;
inline constexpr uint8_t kUserDataConfirmed = 3;
inline constexpr uint8_t kUserDataNoReply = 4;
inline constexpr uint8_t kRequestLinkStatus = 9;
inline constexpr uint8_t kRequestClass1 = 10;
inline constexpr uint8_t kRequestClass2 = 11;

inline constexpr uint8_t kAck = 0;
inline constexpr uint8_t kNack = 1;
inline constexpr uint8_t kUserData = 8;
inline constexpr uint8_t kNoData = 9;
inline constexpr uint8_t kLinkStatus = 11;
}  // namespace LinkFunction

// One primary service that expects a reply: its request, the frame read for the reply,
// how often the request went and until when its reply is waited for, and the outcome.
class CLinkExchange {
public:
    using Clock = std::chrono::steady_clock;

    CLinkExchange(CZel101Dev* device, uint8_t function, const CDataNode* record);

    // The service has not ended yet.
    bool IsPending() const { return m_pending; }
    // Once ended: whether the service succeeded.
    bool GetResult() const { return m_result; }
    CZel101Dev* GetDevice() const { return m_device; }
    uint8_t GetFunction() const { return m_function; }
    // Milliseconds until the reply time-out of the request last sent; 0 once it passed.
    int GetTimeLeft() const;
    // The last PollExchange stopped at its share of frames: more may wait to be taken.
    bool IsBusy() const { return m_busy; }

private:
    friend class CZel101Link;

    CZel101Dev* const m_device;
    const uint8_t m_function;
    CZel101Frame m_request;
    CZel101Frame m_reply;
    bool m_fcb = false;      // the FCB of a confirmed request, stored once it is answered
    int m_sendings = 0;
    bool m_due = true;       // the request is to be sent (again)
    bool m_refused = false;  // the station refused the request last sent (negative confirmation)
    bool m_busy = false;
    Clock::time_point m_deadline;
    bool m_pending = true;
    bool m_result = false;
};

class CZel101Link : public CReadAndWriteLinkI {
public:
    // How often a request is repeated while its reply times out (five sendings in all).
    static constexpr int kRetries = 3;
    // The most frames one PollExchange takes before it lets its caller go on, however busy
    // the other station keeps the link.
    static constexpr int kFramesPerPoll = 32;

    // Primary services. The confirmed ones (request class 1 and 2 data, test function of
    // link, user data with confirmation) send the stored FCB inverted with FCV set and
    // store it once answered. Request status of link and reset of remote link carry FCV 0
    // and FCB 0 in balanced mode, the stored FCB in unbalanced mode, and never change it.
    // Without an answer after every attempt: OnLinkDown and false.
    bool RequestLinkStatus(CZel101Dev* device);
    bool ResetRemoteLink(CZel101Dev* device);
    bool RequestClass1(CZel101Dev* device);
    bool RequestClass2(CZel101Dev* device);
    bool TestLink(CZel101Dev* device);
    // The record's octets are one encoded ASDU; its flags become the frame's tag.
    bool SendConfirmed(CZel101Dev* device, const CDataNode& record);
    // Writes only; no reply is read and the stored FCB is not touched.
    bool SendNoReply(CZel101Dev* device, const CDataNode& record);

    // Secondary services: written once, no reply read; ACD tells whether the device has
    // class 1 data waiting. True when the frame was written.
    bool ReplyAck(CZel101Dev* device, bool positive);
    bool ReplyLinkStatus(CZel101Dev* device);
    bool ReplyUserData(CZel101Dev* device, const CDataNode& record);
    bool ReplyNoData(CZel101Dev* device);

    // A primary service with a reply, ready to run: the request to the device with the
    // function's frame count bits (FC 9 and 0: initialisation; FC 10, 11, 2 and 3:
    // confirmed) and, for user data, the record's octets with its flags as the frame's tag.
    CLinkExchange MakeExchange(CZel101Dev* device, uint8_t function, const CDataNode* record = nullptr);
    // Runs the exchange to its end: sends the request, takes frames until the reply, and
    // sends again each time the reply time-out passes, up to five sendings. The result.
    // Only the service mutex is held throughout: a frame another thread writes (the host's
    // manual send) may go between a request and its reply.
    //
    // The reply comes from the device asked (a single character, and a link without an
    // address field, carry no address) and answers the request: link status answers request
    // status of link; a confirmation answers reset of remote link, test function of link and
    // user data; user data or no data answer requests for class 1 and 2 data. Before the
    // request goes out, the frames already come are taken. A request of the other station
    // goes to OnFrame and the wait goes on; every other frame goes to OnStrayAnswer and the
    // wait goes on. The reply time-out is looked at after every frame, so the request goes
    // again when it is due however busy the link is.
    //
    // The reply to a confirmed service stores the FCB sent and goes to OnFrame; one to reset
    // of remote link starts the frame count again (the next FCB is 1). A negative
    // confirmation of reset of remote link ends the service with false; one of test
    // function or user data is no delivery: the request goes again once its reply time-out
    // has passed, counted with the other sendings. A frame that is not the reply read once
    // the link no longer runs ends the service with false. Without the reply after the last
    // sending, after a failed write or read, or once the owner stopped: OnLinkDown and false.
    bool Exchange(CLinkExchange& exchange);
    // The same without waiting: sends the request when it is due and takes the frames that
    // have come. True while the exchange still waits for its reply: the caller looks again
    // when octets can be read, and at the latest after GetTimeLeft.
    bool PollExchange(CLinkExchange& exchange);

    // The port the link layer reads and writes; null (the default) when it has none.
    virtual CIOPortI* GetPort() const;
    // The octet time of the port's line.
    int64_t GetOctetMicros() override;
    // The port's connection ended from its receive side.
    bool HasReceiveEnded() override;
    // Whether a loss of the device's link (its state given) is to be told: always while
    // the port is open and its connection goes on; once, for the first loss, when the
    // port has closed or its connection has ended, however often the link is tried again
    // on it.
    bool IsLossToTell(LinkState& state);

    // Milliseconds a request waits for the first octet of its reply before it goes again.
    virtual int GetReplyTimeout() = 0;
    // The link layer's task runs.
    virtual bool IsRunning() = 0;
    virtual bool IsBalanced() = 0;
    // True on the master (DIR 1), false on the slave (DIR 0).
    virtual bool IsPrimarySide() = 0;
    // The FCB last used towards the device.
    virtual bool GetFcb(CZel101Dev* device) = 0;
    // The device has class 1 data waiting.
    virtual bool HasClass1Data(CZel101Dev* device) = 0;
    virtual void SetFcb(CZel101Dev* device, bool fcb) = 0;
    // A frame received from the other station; the base ignores it.
    virtual void OnFrame(CZel101Frame& frame);
    // The device did not answer; the base ignores it.
    virtual void OnLinkDown(CZel101Dev* device);
    // An answer (PRM 0) that is no reply of the request waited for; the base ignores it.
    virtual void OnStrayAnswer(CZel101Frame& frame);

protected:
    CWinMutex m_serviceMutex;

private:
    // A frame to the device with its address, DIR by the side and the record's octets.
    void Prepare(CZel101Frame& frame, CZel101Dev* device, bool primary, uint8_t function);
    // The blocking service of the function.
    bool RunService(CZel101Dev* device, uint8_t function, const CDataNode* record);
    // Runs the phases while the exchange waits for its reply, the reads waiting up to its
    // reply time-out (wait) or taking only what has come: whether it still waits.
    bool Advance(CLinkExchange& exchange, bool wait);
    // The phases of an exchange. Takes the frames already come, sends the request and
    // starts its reply time-out.
    void SendRequest(CLinkExchange& exchange);
    // Reads one frame within ms and judges it; once the reply time-out has passed, the
    // request becomes due again or the service ends. ReadFrame's result.
    int TakeReply(CLinkExchange& exchange, int ms);
    void JudgeReply(CLinkExchange& exchange);
    // A frame read while no request of the exchange is out, or that is not its reply.
    void PassOn(CZel101Frame& frame);
    // Whether the frame comes from the device the exchange asks.
    static bool IsFromAsked(const CLinkExchange& exchange, const CZel101Frame& frame);
    // The service ends with the result; OnLinkDown when the device is lost.
    void Finish(CLinkExchange& exchange, bool result, bool lost);
    bool RunSecondary(CZel101Dev* device, uint8_t function, const CDataNode* record);
};

}  // namespace Zel101
