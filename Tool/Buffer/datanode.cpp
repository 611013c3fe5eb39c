/*
 * Builds and copies CDataNode frame records. The frame bytes live in the inherited ShardBufNode,
 * beside a time stamp, a direction, a summary text and flags. Set clears the flags, so the copy
 * constructor restores the summary and flags after calling it.
 */
#include "Tool/Buffer/datanode.h"

CDataNode::CDataNode(int32_t flags) : m_flags(flags) {}

CDataNode::CDataNode(const CTimeVal& time, const void* data, uint32_t n, int32_t direction)
{
    Set(time, data, n, direction);
}

CDataNode::CDataNode(const CDataNode& other) : ShardBufNode()
{
    Set(other.m_time, other.GetData(), other.GetLength(), other.m_direction);
    m_summary = other.m_summary;
    m_flags = other.m_flags;
}

CDataNode::~CDataNode() = default;

CDataNode& CDataNode::operator=(const CDataNode& other)
{
    if (this == &other)
        return *this;
    m_time = other.m_time;
    m_direction = other.m_direction;
    m_summary = other.m_summary;
    m_flags = other.m_flags;
    Assign(other.GetData(), other.GetLength());
    return *this;
}

void CDataNode::Set(const CTimeVal& time, const void* data, uint32_t n, int32_t direction)
{
    m_time = time;
    m_direction = direction;
    m_flags = 0;
    Assign(data, n);
}

void CDataNode::SetTime(const CTimeVal* time)
{
    // A null pointer stamps the record with the current wall-clock time instead of a given one.
    if (time != nullptr)
        m_time = *time;
    else
        m_time.SetNow();
}

void CDataNode::SetText(const ShardBufNode& text)
{
    m_summary = text;
}
