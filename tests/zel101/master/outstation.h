// A scripted IEC 101 outstation for the master tests. It takes the octets the master
// writes, in pieces of any size, and answers every frame as an outstation does: link
// status, confirmations, class 1 and class 2 data in unbalanced mode, its own link
// initialisation and its own user-data frames in balanced mode, and the application
// answers to the master's requests (confirmations and terminations). Knobs let a test
// make it silent, slow to initialise, flow-controlled, or answer as it likes.
//
// It runs behind a scripted port (Take is the port's answer function) or behind a real
// port through COutstationPump. Every whole frame the master wrote is kept.
#pragma once

#include "Tool/IOPort/ioport.h"
#include "tests/common/zel101roles.h"
#include "zel101/asdu/asduholder.h"
#include "zel101/asdu/controlasdu.h"
#include "zel101/frame/zel101frame.h"

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zel101test {

namespace Cause = Zel101::Cause;
namespace TypeId = Zel101::TypeId;

// What the master wrote, decoded.
struct MasterFrame {
    Bytes bytes;
    uint8_t control = 0;
    uint8_t function = 0;
    uint8_t prm = 0;
    uint32_t address = 0;
    Bytes asdu;

    uint8_t Type() const { return asdu.empty() ? 0 : asdu[0]; }
    uint8_t Cause() const { return asdu.size() > 2 ? asdu[2] & 0x3F : 0; }
    // The last octet of a single-object ASDU: QOI, SCO, QRP.
    uint8_t LastOctet() const { return asdu.empty() ? 0 : asdu.back(); }
};

class CScriptedOutstation {
public:
    // The ASDUs the outstation sends in answer to one ASDU of the master.
    using Responder = std::function<std::vector<Bytes>(const MasterFrame& request)>;

    CScriptedOutstation(const Zel101::ProtocolConfig& config, uint16_t linkAddress = 1, uint16_t commonAddress = 1)
        : m_config(config), m_linkAddress(linkAddress), m_commonAddress(commonAddress), m_parser(&m_config)
    {
    }

    // The answers of a conforming outstation: activation confirmation (and termination
    // for interrogations) with the request's own fields.
    static std::vector<Bytes> Conform(const MasterFrame& request)
    {
        Bytes confirmation = request.asdu;
        if (confirmation.size() < 3)
            return {};
        const uint8_t cause = request.Cause();
        if (request.Type() == TypeId::kDelayAcquisition && cause == Cause::kSpontaneous)
            return {};  // delay transmission: nothing to answer
        confirmation[2] = uint8_t((confirmation[2] & 0xC0) |
                                  (cause == Cause::kDeactivation ? Cause::kDeactivationCon : Cause::kActivationCon));
        std::vector<Bytes> answers{confirmation};
        if (request.Type() == TypeId::kInterrogation) {
            Bytes termination = request.asdu;
            termination[2] = Cause::kActivationTerm;
            answers.push_back(termination);
        }
        return answers;
    }

    void SetResponder(Responder responder)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_responder = std::move(responder);
    }
    // A silent outstation reads everything and answers nothing.
    void SetSilent(bool silent) { m_silent = silent; }
    // Balanced mode: whether it initialises its own side after the master reset its link.
    void SetInitiates(bool initiates) { m_initiates = initiates; }
    // Its answers carry DFC 1.
    void SetDfc(bool dfc) { m_dfc = dfc; }
    // Balanced mode: its own frames repeat the FCB of the frame before.
    void SetRepeatFcb(bool repeat) { m_repeatFcb = repeat; }

    // An ASDU of its own: class 1 data in unbalanced mode, sent with the next answer in
    // balanced mode.
    void Send(const Bytes& asdu)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending.push_back(asdu);
    }

    // A frame of its own at the next answer, as it stands.
    void SendRaw(const Bytes& frame)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_raw.push_back(frame);
    }

    // The octets the master wrote; returns what the outstation sends back.
    Bytes Take(const Bytes& written)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Bytes out;
        for (uint8_t octet : written) {
            m_current.push_back(octet);
            const int32_t status = m_parser.Parse(&octet, 1);
            if (status == kFrameIncomplete)
                continue;
            if (status == kFrameComplete)
                OnFrame(out);
            m_current.clear();
            m_parser.Reset();
        }
        return out;
    }

    std::vector<MasterFrame> GetFrames()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }
    size_t GetFrameCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames.size();
    }
    // The ASDUs of the master's user-data frames, in order.
    std::vector<MasterFrame> GetUserData()
    {
        std::vector<MasterFrame> data;
        for (const MasterFrame& frame : GetFrames())
            if (!frame.asdu.empty())
                data.push_back(frame);
        return data;
    }

    const Zel101::ProtocolConfig& GetConfig() const { return m_config; }
    uint16_t GetCommonAddress() const { return m_commonAddress; }

private:
    void OnFrame(Bytes& out)
    {
        MasterFrame frame;
        frame.bytes = m_current;
        frame.control = m_current[m_current[0] == 0x68 ? 4 : 1];
        frame.function = m_parser.m_control.m_function;
        frame.prm = m_parser.m_control.m_prm;
        frame.address = m_parser.m_address.m_value;
        frame.asdu.assign(m_parser.m_asdu.GetData(), m_parser.m_asdu.GetData() + m_parser.m_asdu.GetLength());
        m_frames.push_back(frame);
        if (m_silent || frame.address != m_linkAddress)
            return;
        if (frame.prm != 0)
            Answer(frame, out);
        else
            OnMasterAnswer(frame, out);
        for (const Bytes& raw : m_raw)
            Append(out, raw);
        m_raw.clear();
        if (m_config.m_balanced && m_ownInitDone) {
            for (const Bytes& asdu : m_pending)
                Append(out, Own(3, asdu));
            m_pending.clear();
        }
    }

    void Answer(const MasterFrame& frame, Bytes& out)
    {
        switch (frame.function) {
        case 9:
            Append(out, Secondary(11));
            break;
        case 0:
            Append(out, Secondary(0));
            m_fcb = false;
            if (m_config.m_balanced && m_initiates) {
                m_ownInitDone = false;
                Append(out, Own(9, {}));
            }
            break;
        case 2:
            Append(out, Secondary(0));
            break;
        case 3:
        case 4: {
            Responder responder = m_responder ? m_responder : Conform;
            for (const Bytes& asdu : responder(frame))
                m_pending.push_back(asdu);
            if (frame.function == 3)
                Append(out, Secondary(0));
            break;
        }
        case 10:
            if (m_pending.empty()) {
                Append(out, Secondary(9));
            } else {
                const Bytes asdu = m_pending.front();
                m_pending.pop_front();
                Append(out, Secondary(8, asdu));
            }
            break;
        case 11:
            Append(out, Secondary(9));
            break;
        default:
            break;
        }
    }

    // The master answered a frame of the outstation's own.
    void OnMasterAnswer(const MasterFrame& frame, Bytes& out)
    {
        if (!m_config.m_balanced)
            return;
        if (frame.function == 11)
            Append(out, Own(0, {}));
        else if (frame.function == 0 && !m_ownInitDone)
            m_ownInitDone = true;
    }

    static void Append(Bytes& out, const Bytes& frame) { out.insert(out.end(), frame.begin(), frame.end()); }

    Bytes Frame(uint8_t control, const Bytes& asdu) const
    {
        Zel101::CZel101Frame frame(&m_config);
        frame.m_control.Decode(control);
        frame.m_address.m_value = m_linkAddress;
        frame.m_asdu.Append(asdu.data(), uint32_t(asdu.size()));
        ShardBufNode bytes;
        frame.Encode(bytes);
        return Bytes(bytes.GetData(), bytes.GetData() + bytes.GetLength());
    }

    // An answer: ACD while class 1 data waits (unbalanced), DFC by the knob.
    Bytes Secondary(uint8_t function, const Bytes& asdu = {}) const
    {
        const bool acd = !m_config.m_balanced && !m_pending.empty();
        return Frame(uint8_t((acd ? 0x20 : 0) | (m_dfc ? 0x10 : 0) | function), asdu);
    }

    // A request of its own (balanced): FC 0 and 9 without FCV, the others with FCV and
    // the toggled FCB.
    Bytes Own(uint8_t function, const Bytes& asdu)
    {
        uint8_t control = uint8_t(0x40 | function);
        if (function != 0 && function != 9) {
            if (!m_repeatFcb)
                m_fcb = !m_fcb;
            control = uint8_t(control | 0x10 | (m_fcb ? 0x20 : 0));
        }
        return Frame(control, asdu);
    }

    const Zel101::ProtocolConfig m_config;
    const uint16_t m_linkAddress;
    const uint16_t m_commonAddress;
    std::mutex m_mutex;
    Zel101::CZel101Frame m_parser;
    Bytes m_current;
    std::vector<MasterFrame> m_frames;
    std::deque<Bytes> m_pending;
    std::vector<Bytes> m_raw;
    Responder m_responder;
    std::atomic<bool> m_silent{false};
    std::atomic<bool> m_initiates{true};
    std::atomic<bool> m_dfc{false};
    std::atomic<bool> m_repeatFcb{false};
    bool m_fcb = false;  // FCB of its own last request
    bool m_ownInitDone = false;
};

// Runs an outstation behind a real port: reads what comes, writes the answers.
class COutstationPump {
public:
    COutstationPump(CScriptedOutstation& outstation, CIOPortI* port) : m_outstation(outstation), m_port(port)
    {
        m_thread = std::thread([this] { Run(); });
    }
    ~COutstationPump() { Stop(); }
    COutstationPump(const COutstationPump&) = delete;
    COutstationPump& operator=(const COutstationPump&) = delete;

    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void Run()
    {
        char buffer[512];
        while (!m_stop) {
            const int n = m_port->Read(buffer, int(sizeof buffer), 50);
            if (n < 0)
                return;
            if (n == 0)
                continue;
            const Bytes answer = m_outstation.Take(Bytes(buffer, buffer + n));
            if (!answer.empty())
                m_port->Write(reinterpret_cast<const char*>(answer.data()), int(answer.size()), -1);
        }
    }

    CScriptedOutstation& m_outstation;
    CIOPortI* m_port;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace zel101test
