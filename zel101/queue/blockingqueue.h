// BlockingQueue: a bounded first-in first-out queue with timed put and get, between a
// link layer and its application layer. The IEC 101 master queues the ASDUs to send per
// outstation and the ASDUs received; the IEC 104 link queues its ASDUs (capacity 1).
// Waits, time-outs and Close are those of CLockedQueue.
#pragma once

#include "Tool/IOPort/lockedqueue.h"

template <class T>
class BlockingQueue : public CLockedQueue<T> {
public:
    using CLockedQueue<T>::CLockedQueue;

    // Appends a copy once the queue holds fewer items than its capacity. False when the
    // time-out passed first or the queue is closed.
    bool Put(const T& item, int ms) { return this->Push(item, ms); }

    // Copies the oldest item once there is one, and removes it when remove is set. False
    // when the time-out passed first or the queue is closed.
    bool Get(T& out, int ms, bool remove = true) { return this->Pop(out, ms, remove); }

    uint32_t GetCount() const { return this->GetSize(); }
};
