// The messages the callback sink sends to the GUI thread, the poster that carries them
// and the listeners that receive them. The first seven are the registered messages, in
// the order the program registers them; "OnCaseChg" and "OnTestResult" are registered
// but never posted. The last three tell the GUI thread to show a record-file message
// (SinkNoticeText).
//
// Threads: Post is called on any reporting thread and must only queue; Tell and every
// listener call happen on the GUI thread.
#pragma once

#include <cstdint>

#include "Tool/Buffer/datanode.h"

class CallBack;

enum SinkMessage : uint32_t {
    kMsgCommData = 0,
    kMsgInfoChg,
    kMsgEvent,
    kMsgConfigChg,
    kMsgCaseChg,
    kMsgTestResult,
    kMsgOutput,
    kRegisteredMessageCount,
    kMsgRecordFileInvalid = kRegisteredMessageCount, // "无效的记录文件"
    kMsgFramesNotStored,                             // the unwritten pages are full
    kMsgRecordFileFull,                              // the record file reached its size limit
    kSinkMessageCount,
};

// The registered names, in registration order.
extern const char* const kSinkMessageNames[kRegisteredMessageCount];

// The text a record-file message shows; null for every other message.
const char* SinkNoticeText(uint32_t message);

class ISinkPoster {
public:
    // Queues the message to the GUI thread; never waits for it.
    virtual void Post(uint32_t message) = 0;
    // Shows a text to the user; GUI thread only, never under the sink's lock.
    virtual void Tell(const char* text) = 0;

protected:
    ~ISinkPoster() = default;
};

class ISinkListener {
public:
    virtual void OnSinkMessage(uint32_t message, CallBack* sink) = 0;

protected:
    ~ISinkListener() = default;
};

// The live frame filter's side of the sink: offered every new frame under the sink's lock.
class ILiveFrameFilter {
public:
    virtual void OnCommData(const CDataNode& record, int32_t page, int32_t index) = 0;

protected:
    ~ILiveFrameFilter() = default;
};
