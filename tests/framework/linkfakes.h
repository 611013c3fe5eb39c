// Pieces for the link tests: a small frame format, a host that keeps every record, and a
// role that owns links.
#pragma once

#include "framework/frame.h"
#include "framework/protocol.h"
#include "tests/common/barerole.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// A toy frame: 68, length L, L payload octets, 16.
class CToyFrame : public CFrameI {
public:
    // Start and end octets that frame every toy frame on the wire.
    static constexpr uint8_t kStart = 0x68;
    static constexpr uint8_t kEnd = 0x16;

    explicit CToyFrame(int32_t tag = 0x40, std::string payload = "") : CFrameI(tag), m_payload(std::move(payload)) {}

    // Puts the parser back to waiting for a start byte and drops any partial payload, so the same
    // object can take a new frame.
    void Reset() override
    {
        m_state = kAwaitStart;
        m_payload.clear();
        m_length = 0;
    }
    // An error text takes precedence over the incomplete report, which gives how many bytes are
    // still needed.
    std::string GetSummary() override
    {
        if (GetStatus() == kFrameError)
            return GetErrorText();
        if (GetStatus() == kFrameIncomplete)
            return "short: missing " + std::to_string(Missing());
        return "toy " + m_payload;
    }
    // Writes the start byte, one length byte, the payload, then the end byte. For example, payload
    // "AB" gives 68 02 41 42 16.
    void Encode(ShardBufNode& out) override
    {
        out.AppendByte(kStart);
        out.AppendByte(uint8_t(m_payload.size()));
        out.Append(m_payload.data(), uint32_t(m_payload.size()));
        out.AppendByte(kEnd);
    }
    // A byte-by-byte state machine. A length of 0 skips straight to waiting for the end. Any byte
    // other than the expected start or end marks the frame as an error.
    void PutByte(uint8_t byte) override
    {
        switch (m_state) {
        case kAwaitStart:
            if (byte == kStart)
                m_state = kAwaitLength;
            else
                SetError("bad start");
            break;
        case kAwaitLength:
            m_length = byte;
            m_state = m_length == 0 ? kAwaitEnd : kAwaitPayload;
            break;
        case kAwaitPayload:
            m_payload.push_back(char(byte));
            if (m_payload.size() == m_length)
                m_state = kAwaitEnd;
            break;
        case kAwaitEnd:
            if (byte == kEnd)
                SetComplete();
            else
                SetError("bad end");
            break;
        }
    }

    const std::string& Payload() const { return m_payload; }

private:
    enum State { kAwaitStart, kAwaitLength, kAwaitPayload, kAwaitEnd };

    // While the payload is being read, the count is the payload still to come plus the end byte.
    // For example, length 5 with 2 bytes read gives 4.
    size_t Missing() const
    {
        switch (m_state) {
        case kAwaitStart:
            return 2;
        case kAwaitLength:
            return 2;
        case kAwaitPayload:
            return m_length - m_payload.size() + 1;
        default:
            return 1;
        }
    }

    State m_state = kAwaitStart;
    std::string m_payload;
    size_t m_length = 0;
};

// The host: keeps a copy of every frame record, from any thread.
class CRecordKeeper : public ICallback {
public:
    virtual ~CRecordKeeper() = default;

    // May be called from any thread, so the record is copied into the list under the mutex.
    void OnCommData(CDataNode* record) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_records.push_back(*record);
    }
    void OnInfoChg(IDevice*, IInfo*, int32_t) override {}
    void OnEvent(const EventRecord*) override {}
    void OnConfigChg() override {}
    void OnOutput(const OutputRecord*) override {}

    // Returns a copy taken under the lock, so a test can read it while frames keep arriving.
    std::vector<CDataNode> Records()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_records;
    }

    static std::string Bytes(const CDataNode& record)
    {
        return std::string(reinterpret_cast<const char*>(record.GetData()), record.GetLength());
    }
    static std::string Summary(const CDataNode& record) { return record.GetText().c_str(); }

private:
    std::mutex m_mutex;
    std::vector<CDataNode> m_records;
};

// A role of a given kind whose start always succeeds; its host keeps the records.
class CLinkOwner : public CBareRole {
public:
    // Registers m_host as a callback at construction, so the role's records reach it.
    explicit CLinkOwner(ProtocolKind kind) : CBareRole(kind) { AddCallback(&m_host); }

    CRecordKeeper m_host;
};

// Formats each byte as two uppercase hex digits, with single spaces between bytes. For example,
// bytes 0x68 0x02 give "68 02"; empty input gives an empty string.
inline std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : bytes) {
        if (!text.empty())
            text += ' ';
        text += digits[uint8_t(c) >> 4];
        text += digits[uint8_t(c) & 15];
    }
    return text;
}
