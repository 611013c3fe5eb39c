// CFrameI: the base of a link-layer frame. One object is the parser fed received bytes
// one at a time, the holder of the decoded fields and the builder that encodes them.
#pragma once

#include <cstdint>
#include <string>

#include "Tool/Buffer/datanode.h"

enum FrameStatus : int32_t {
    kFrameComplete = 0,
    kFrameError = 1,
    kFrameIncomplete = 2,
};

class CFrameI {
public:
    // Stamped now; status complete, direction undetermined, no error text.
    explicit CFrameI(int32_t tag);
    CFrameI(const CFrameI&) = default;
    CFrameI& operator=(const CFrameI&) = default;
    virtual ~CFrameI() = default;

    // Returns the parser to its start state and clears the decoded fields; the status
    // is left as it is.
    virtual void Reset() = 0;
    // The one-line text of the frame for frame lists.
    virtual std::string GetSummary() = 0;
    // Appends the frame's bytes to out.
    virtual void Encode(ShardBufNode& out) = 0;
    // Advances the parser by one byte; sets the status with SetComplete or SetError.
    virtual void PutByte(uint8_t byte) = 0;

    // Feeds bytes until the frame is complete or broken, and returns the status. Bytes
    // after the one that completed or broke the frame are not fed; callers reading a
    // stream feed one byte per call and Reset before each new frame.
    int32_t Parse(const uint8_t* data, uint32_t length);

    int32_t GetStatus() const { return m_status; }
    std::string GetErrorText() const { return m_errorText; }
    void SetComplete() { m_status = kFrameComplete; }
    // The parser's state is left as it is: the caller resets before parsing anew.
    void SetError(const std::string& text);

    const CTimeVal& GetTime() const { return m_time; }
    void SetTime(const CTimeVal& time) { m_time = time; }
    int32_t GetTag() const { return m_tag; }
    // LinkDirection: 0 monitor direction, 1 control direction, 2 undetermined.
    int32_t GetDirection() const { return m_direction; }
    void SetDirection(int32_t direction) { m_direction = direction; }

private:
    CTimeVal m_time;
    int32_t m_tag;
    std::string m_errorText;
    int32_t m_status = kFrameComplete;
    int32_t m_direction = kUndetermined;
};
