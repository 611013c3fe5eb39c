// The two records that the plug-in passes to the host's callbacks by pointer. The host
// reads them through this same declaration and copies what it keeps during the call.
#pragma once

#include <cstdint>

#include "Tool/Buffer/sharedbuf.h"
#include "Tool/Buffer/timeval.h"

enum EventCategory : int32_t {
    kEventStatus = 1,    // a run-state word or a text of a role
    kEventSoe = 2,       // sequence-of-events report
    kEventYxChange = 3,  // telesignal change
    kEventYcAlarm = 4,   // telemetry alarm
    kEventYkSelect = 5,  // telecontrol select
    kEventYkExecute = 6, // telecontrol execute
    kEventYkCancel = 7,  // telecontrol cancel
};

struct EventRecord {
    // Stamped now, with two empty texts; the creator sets the point number and category.
    EventRecord() = default;
    EventRecord(int32_t number, int32_t category) : m_number(number), m_category(category) {}

    CTimeVal m_time;
    int32_t m_number = -1;         // the point's number; -1 for a status event
    ShardBufNode m_source{""};     // UTF-8: device name, "/", point name; empty for a status event
    ShardBufNode m_text{""};       // UTF-8 text of the event
    int32_t m_category = 0;        // EventCategory
    int32_t m_reserved = 0;        // receivers ignore it
};

struct OutputRecord {
    CTimeVal m_time;
    ShardBufNode m_text{""}; // UTF-8
    int32_t m_level = 0;
};

// Field offsets are checked by the framework tests (offsetof does not apply to these types).
static_assert(sizeof(EventRecord) == 56, "EventRecord crosses the plug-in boundary");
static_assert(sizeof(OutputRecord) == 32, "OutputRecord crosses the plug-in boundary");
