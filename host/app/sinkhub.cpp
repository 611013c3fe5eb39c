/*
 * Gives each sink message its own Qt event type and delivers the messages on the GUI thread. Post
 * queues an event to the hub from any thread. event() maps the type back to its message, takes the
 * message from the sink, and either adds configuration changes to the document or shows the
 * message's notice. It then dispatches the message to the sink's listeners. Without a sink the
 * event is swallowed.
 */
#include "host/app/sinkhub.h"

#include <QCoreApplication>
#include <QEvent>

#include <array>

#include "host/app/hostui.h"
#include "host/sink/callback.h"

int SinkEventType(uint32_t message)
{
    static const std::array<int, kSinkMessageCount> types = [] {
        std::array<int, kSinkMessageCount> registered = {};
        for (int& type : registered)
            type = QEvent::registerEventType();
        return registered;
    }();
    return message < kSinkMessageCount ? types[message] : QEvent::None;
}

CSinkHub::CSinkHub(std::function<void(int32_t)> modified, QObject* parent)
    : QObject(parent), m_modified(std::move(modified))
{
    // Forces the one-time registration while the hub is built, before any Post can ask for a type.
    SinkEventType(0);
}

CSinkHub::~CSinkHub()
{
    RemovePosted();
}

void CSinkHub::Post(uint32_t message)
{
    QCoreApplication::postEvent(this, new QEvent(QEvent::Type(SinkEventType(message))));
}

void CSinkHub::Tell(const char* text)
{
    Prompt(text);
}

void CSinkHub::RemovePosted()
{
    QCoreApplication::removePostedEvents(this);
}

bool CSinkHub::event(QEvent* event)
{
    for (uint32_t message = 0; message < kSinkMessageCount; ++message) {
        if (event->type() != SinkEventType(message))
            continue;
        if (m_sink == nullptr)
            return true;
        m_sink->TakeMessage(message);
        switch (message) {
        case kMsgConfigChg:
            if (const int32_t changes = m_sink->TakeConfigChanges(); changes > 0 && m_modified)
                m_modified(changes);
            break;
        default:
            if (const char* text = SinkNoticeText(message))
                Prompt(text);
            break;
        }
        m_sink->Dispatch(message);
        return true;
    }
    return QObject::event(event);
}
