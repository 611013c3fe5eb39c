// CDataNode: one frame record, the unit passed between links, the host callback and views.
#pragma once

#include "Tool/Buffer/sharedbuf.h"
#include "Tool/Buffer/timeval.h"

// The direction a frame travelled; m_direction starts at kUndetermined until Set or a caller
// changes it.
enum LinkDirection : int32_t {
    kUplink = 0,     // outstation to master
    kDownlink = 1,   // master to outstation
    kUndetermined = 2,
};

// The frame's own bytes are this object's ShardBufNode content, and the summary is a separate text
// beside them.
class CDataNode : public ShardBufNode {
public:
    explicit CDataNode(int32_t flags = 0);
    CDataNode(const CTimeVal& time, const void* data, uint32_t n, int32_t direction);
    CDataNode(const CDataNode& other);
    ~CDataNode() override;

    CDataNode& operator=(const CDataNode& other);

    void Set(const CTimeVal& time, const void* data, uint32_t n, int32_t direction);
    CTimeVal GetTime() const { return m_time; }
    void SetTime(const CTimeVal* time);
    void SetText(const ShardBufNode& text);
    const ShardBufNode& GetText() const { return m_summary; }
    void SetFlags(int32_t flags) { m_flags = flags; }
    int32_t GetFlags() const { return m_flags; }

    CTimeVal m_time;
    // Starts as an empty text, so its block already exists and c_str is terminated before any
    // SetText.
    ShardBufNode m_summary{""};
    int32_t m_direction = kUndetermined;
    int32_t m_flags = 0;
};

// The layout is checked at compile time, so adding or widening a field fails the build.
static_assert(sizeof(CDataNode) == 48, "CDataNode crosses the plug-in boundary");
