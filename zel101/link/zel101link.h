// CZel101Link: the IEC 60870-5-101 link procedures that the master and the slave station
// share. One operation per link service builds the FT1.2 frame for one device, applies
// the frame-count-bit rules and, for the primary services that expect an answer, waits
// for the reply and hands it to the link layer (OnFrame). The link layer that derives
// from it supplies the port access, the per-device frame count bit and the run state.
//
// Every service holds the service mutex for its whole run, so the services of one link
// never overlap. Lock order: service mutex, then write mutex, then read mutex.
#pragma once

#include "Tool/Thread/winmutex.h"
#include "framework/link.h"
#include "zel101/frame/zel101frame.h"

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

class CZel101Link : public CReadAndWriteLinkI {
public:
    // How often a request is repeated while its reply times out (five sendings in all).
    static constexpr int kRetries = 3;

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

    // Writes the request and reads its reply, up to five sendings: true when a reply came.
    bool Exchange(CZel101Frame& request, CZel101Frame& reply);

    // The port the link layer reads and writes; null (the default) when it has none.
    virtual CIOPortI* GetPort() const;
    // The octet time of the port's line.
    int64_t GetOctetMicros() override;

    // Milliseconds to wait for each reply octet and for the follow-up reads.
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

protected:
    CWinMutex m_serviceMutex;

private:
    // A frame to the device with its address, DIR by the side and the record's octets.
    void Prepare(CZel101Frame& frame, CZel101Dev* device, bool primary, uint8_t function);
    // FC 10, 11, 2 and 3.
    bool RunConfirmed(CZel101Dev* device, uint8_t function, const CDataNode* record);
    // FC 9 (answered by FC 11) and FC 0 (answered by a positive confirmation).
    bool RunInitialisation(CZel101Dev* device, uint8_t function);
    bool RunSecondary(CZel101Dev* device, uint8_t function, const CDataNode* record);
};

}  // namespace Zel101
