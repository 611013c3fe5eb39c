/*
 * Parse marks the frame incomplete, then feeds bytes to PutByte until one completes or breaks it;
 * empty input returns incomplete.
 */
#include "framework/frame.h"

CFrameI::CFrameI(int32_t tag) : m_tag(tag) {}

void CFrameI::SetError(const std::string& text)
{
    m_errorText = text;
    m_status = kFrameError;
}

int32_t CFrameI::Parse(const uint8_t* data, uint32_t length)
{
    m_status = kFrameIncomplete;
    for (uint32_t i = 0; i < length && m_status == kFrameIncomplete; ++i)
        PutByte(data[i]);
    return m_status;
}
