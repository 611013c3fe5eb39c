// CSinkHub: the GUI thread's end of a callback sink. Reporting threads post to it only
// (one queued event per message kind, see CallBack); on the GUI thread it clears the
// message's pending flag, applies configuration changes to the document's modification
// counter, shows the record-file messages, and calls the sink's listeners. The sink's
// messages are custom event types registered once, in the order of the registered
// window messages.
//
// Threads: created, used and destroyed on the GUI thread; Post is called on any thread.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>

#include "host/sink/sinkmessages.h"

class CallBack;

// The event type of a sink message.
int SinkEventType(uint32_t message);

class CSinkHub : public QObject, public ISinkPoster {
    Q_OBJECT

public:
    // modified receives the number of configuration changes taken.
    explicit CSinkHub(std::function<void(int32_t)> modified, QObject* parent = nullptr);
    ~CSinkHub() override;

    void SetSink(CallBack* sink) { m_sink = sink; }
    void Post(uint32_t message) override;
    void Tell(const char* text) override;
    // Drops the events posted and not yet delivered.
    void RemovePosted();

protected:
    bool event(QEvent* event) override;

private:
    CallBack* m_sink = nullptr;
    std::function<void(int32_t)> m_modified;
};
