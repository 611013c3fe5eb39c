// AsduQueuePair: the two send queues of one device of a slave, level 0 for class 1 data
// and level 1 for class 2 data, each allowing three sendings of an ASDU and holding at
// most 8192 of them. Rank 1 is served first (priority 256 - rank). Any level other than
// 0 and 1 is ignored. A full queue drops its oldest unsent ASDU for each new one.
#pragma once

#include "Tool/Buffer/datanode.h"
#include "zel101/queue/asdupriorityque.h"

class IDevice;

// Where a slave's answers and changes wait: level 0 is class 1 data, level 1 class 2;
// rank 1 goes first within a level.
struct Queueing {
    int m_level;
    int m_rank;
};
namespace SlaveQueueing {
inline constexpr Queueing kInitialisationEnd{0, 0};
inline constexpr Queueing kInterrogationAnswer{0, 1};
inline constexpr Queueing kCommandAnswer{0, 2};
inline constexpr Queueing kRefusal{0, 2};
inline constexpr Queueing kSpontaneousState{0, 3};
inline constexpr Queueing kDelayAnswer{0, 4};
inline constexpr Queueing kGroupTermination{1, 5};
inline constexpr Queueing kSpontaneousEvent{1, 6};
inline constexpr Queueing kSpontaneousValue{1, 7};
inline constexpr Queueing kClockSyncAnswer{1, 8};
inline constexpr Queueing kTestAnswer{1, 9};
inline constexpr Queueing kResetAnswer{1, 10};
}  // namespace SlaveQueueing

template <class Node>
class AsduQueuePair {
public:
    static constexpr int kMaxTries = 3;
    static constexpr int kCapacity = 8192;

    explicit AsduQueuePair(IDevice* owner) : m_owner(owner) {}
    AsduQueuePair(const AsduQueuePair&) = delete;
    AsduQueuePair& operator=(const AsduQueuePair&) = delete;
    virtual ~AsduQueuePair() = default;

    // Told how many ASDUs an overflow episode of either level dropped (see
    // TAsduPriorityQue). Set before the queues are used.
    void SetOverflowReporter(const typename TAsduPriorityQue<Node>::OverflowReporter& reporter)
    {
        m_level0.SetOverflowReporter(reporter);
        m_level1.SetOverflowReporter(reporter);
    }

    // Queues the node at the level (mergeable when it can take more points), then empties
    // it, whatever the level, so that the caller can go on filling it.
    void Push(Node& node, int level, int rank)
    {
        if (TAsduPriorityQue<Node>* queue = Level(level))
            queue->Push(node, 256 - rank, node.CanAppend());
        node.Reset();
    }
    void Push(Node& node, const Queueing& where) { Push(node, where.m_level, where.m_rank); }
    // A node that nobody fills further.
    void Push(Node&& node, const Queueing& where) { Push(node, where); }

    // The next ASDU of the level, encoded into out; false when there is none or nothing
    // of it remains to send.
    bool Fetch(CDataNode& out, int level, bool resend)
    {
        TAsduPriorityQue<Node>* queue = Level(level);
        Node node;
        if (queue == nullptr || !queue->Fetch(node, resend))
            return false;
        node.Encode(out);
        return out.GetLength() != 0;
    }

    // The level holds an ASDU not handed out yet.
    bool HasPending(int level)
    {
        TAsduPriorityQue<Node>* queue = Level(level);
        return queue != nullptr && queue->GetPendingCount() != 0;
    }

    void Clear(int level)
    {
        if (TAsduPriorityQue<Node>* queue = Level(level))
            queue->Clear();
    }

    IDevice* GetOwner() const { return m_owner; }

private:
    TAsduPriorityQue<Node>* Level(int level)
    {
        switch (level) {
        case 0:
            return &m_level0;
        case 1:
            return &m_level1;
        default:
            return nullptr;
        }
    }

    TAsduPriorityQue<Node> m_level0{kMaxTries, kCapacity};
    TAsduPriorityQue<Node> m_level1{kMaxTries, kCapacity};
    IDevice* m_owner;
};
