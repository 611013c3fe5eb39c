// The generator nodes: one kind of value generation each, copied by value into the
// productor that fires them. A node with period P fires on every (P + 1)-th tick; a
// firing writes into the plug-in's points through IInfo::SetValue. The queue kinds
// (target null) work off their queue of points and then stay empty.
//
// Threads: a node is fired only by its productor's tick, under the productor's mutex.
// Points are the plug-in's; a node never releases them.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/interfaces.h"

// The generator's random numbers: a 32-bit linear congruential sequence that starts at
// state 1 with every new worker and yields values from 0 to 32767.
class CRandomSequence {
public:
    void Restart() { m_state = 1; }
    int32_t Next()
    {
        m_state = m_state * 214013u + 2531011u;
        return int32_t((m_state >> 16) & 0x7FFF);
    }

private:
    uint32_t m_state = 1;
};

class CInfoNode {
public:
    CInfoNode(IInfo* target, int32_t period) : m_target(target), m_period(period) {}
    virtual ~CInfoNode() = default;
    CInfoNode(const CInfoNode&) = default;
    CInfoNode& operator=(const CInfoNode&) = default;

    // One firing. The random sequence is the productor's, shared by its nodes.
    virtual void Produce(CRandomSequence& random) = 0;
    // A node that no tick can run (an empty range, a curve without period) is refused.
    virtual bool IsRunnable() const { return true; }

    IInfo* m_target;
    int32_t m_period;
    int32_t m_counter = 0;
};

// Random telemetry values from lower to upper.
class CRandInfoNode : public CInfoNode {
public:
    CRandInfoNode(IInfo* target, int32_t period, int32_t upper, int32_t lower);
    void Produce(CRandomSequence& random) override;
    bool IsRunnable() const override { return m_upper >= m_lower; }

    double m_value;
    int32_t m_upper;
    int32_t m_lower;
};

// A ramp in steps of 10 from lower + 10 to the first value not below upper, then lower.
class CLineInfoNode : public CInfoNode {
public:
    CLineInfoNode(IInfo* target, int32_t period, int32_t upper, int32_t lower);
    void Produce(CRandomSequence& random) override;
    bool IsRunnable() const override { return m_upper >= m_lower; }

    double m_value;
    int32_t m_upper;
    int32_t m_lower;
};

// A sine between 0 and upper - lower, two decimals truncated.
class CSinInfoNode : public CInfoNode {
public:
    CSinInfoNode(IInfo* target, int32_t period, int32_t curvePeriod, int32_t upper, int32_t lower);
    void Produce(CRandomSequence& random) override;
    bool IsRunnable() const override { return m_upper >= m_lower && m_curvePeriod >= 1; }

    int32_t m_curvePeriod;
    int32_t m_upper;
    int32_t m_lower;
    double m_phase = 0.0;
};

// The base of the kinds that work off a queue of points.
class CQueueInfoNode : public CInfoNode {
public:
    CQueueInfoNode(int32_t period, std::vector<IInfo*> queue) : CInfoNode(nullptr, period), m_queue(std::move(queue)) {}

    std::vector<IInfo*> m_queue;

protected:
    // Writes 0 when the point is 1 and 1 otherwise.
    static void Toggle(IInfo* point);
};

// Each queued point gets its own point number.
class CPtValInfoNode : public CQueueInfoNode {
public:
    using CQueueInfoNode::CQueueInfoNode;
    void Produce(CRandomSequence& random) override;
};

// Queued telemetry points set to 0 unless they already round to 0.
class CYCZeroInfoNode : public CQueueInfoNode {
public:
    using CQueueInfoNode::CQueueInfoNode;
    void Produce(CRandomSequence& random) override;
};

// The first queued telesignal toggled, one point a firing.
class COrderInfoNode : public CQueueInfoNode {
public:
    using CQueueInfoNode::CQueueInfoNode;
    void Produce(CRandomSequence& random) override;
};

// Every queued telesignal toggled in one firing.
class CSnowSlipInfoNode : public CQueueInfoNode {
public:
    using CQueueInfoNode::CQueueInfoNode;
    void Produce(CRandomSequence& random) override;
};

// Queued telesignals in state 1 set to 0.
class CZeroInfoNode : public CQueueInfoNode {
public:
    using CQueueInfoNode::CQueueInfoNode;
    void Produce(CRandomSequence& random) override;
};
