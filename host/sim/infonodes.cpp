// Generator nodes (see infonodes.h).
#include "host/sim/infonodes.h"

#include <cmath>

namespace {

constexpr double kLineStep = 10.0;
constexpr double kTwoPi = 6.283185307;

void WriteDouble(IInfo* point, double value)
{
    const Variant variant = Variant::FromR8(value);
    point->SetValue(&variant);
}

void WriteInt(IInfo* point, int32_t value)
{
    const Variant variant = Variant::FromInt(value);
    point->SetValue(&variant);
}

// The point's value as a 32-bit integer; false when it does not convert, and the point
// is then left alone.
bool ReadInt(IInfo* point, int32_t& out)
{
    return point->GetValue().ToInt32(out) == VarResult::Ok;
}

} // namespace

CRandInfoNode::CRandInfoNode(IInfo* target, int32_t period, int32_t upper, int32_t lower)
    : CInfoNode(target, period), m_value(lower), m_upper(upper), m_lower(lower)
{
}

void CRandInfoNode::Produce(CRandomSequence& random)
{
    // Computed in 64 bits so upper − lower + 1 cannot overflow; IsRunnable keeps it at least 1.
    // Example: lower 5, upper 8 gives count 4 and values 5 to 8; since Next stays within 0 to
    // 32767, a range wider than 32768 reaches only its lowest 32768 values.
    const int64_t count = int64_t(m_upper) - m_lower + 1;
    const int32_t value = int32_t(m_lower + random.Next() % count);
    m_value = value;
    WriteDouble(m_target, value);
}

CLineInfoNode::CLineInfoNode(IInfo* target, int32_t period, int32_t upper, int32_t lower)
    : CInfoNode(target, period), m_value(lower), m_upper(upper), m_lower(lower)
{
}

void CLineInfoNode::Produce(CRandomSequence&)
{
    // Example: lower 0, upper 25 writes 10, 20, 30, then 0 and again 10, since 20 is still below
    // 25.
    if (double(m_upper) > m_value)
        m_value += kLineStep;
    else
        m_value = m_lower;
    WriteDouble(m_target, m_value);
}

CSinInfoNode::CSinInfoNode(IInfo* target, int32_t period, int32_t curvePeriod, int32_t upper, int32_t lower)
    : CInfoNode(target, period), m_curvePeriod(curvePeriod), m_upper(upper), m_lower(lower)
{
}

void CSinInfoNode::Produce(CRandomSequence&)
{
    const int32_t n = m_curvePeriod;
    // The phase steps by 1 for a curve period under 10, else by period / 10 in whole numbers;
    // period 40 gives 4, 8, … 40, then 0.
    if (double(n) > m_phase)
        m_phase += n < 10 ? 1 : n / 10;
    else
        m_phase = 0;
    // Computed in 64 bits; the value is amplitude × (1 + sin), so it stays between 0 and twice the
    // amplitude.
    const int32_t amplitude = int32_t((int64_t(m_upper) - m_lower) / 2);
    const double angle = kTwoPi / n * m_phase - n / 4;
    // Multiplying by 100, truncating and dividing keeps two decimals toward zero: 37.459 becomes
    // 37.45.
    const double value = std::trunc((amplitude + amplitude * std::sin(angle)) * 100) / 100;
    WriteDouble(m_target, value);
}

void CQueueInfoNode::Toggle(IInfo* point)
{
    int32_t state = 0;
    if (ReadInt(point, state))
        WriteInt(point, state == 1 ? 0 : 1);
}

void CPtValInfoNode::Produce(CRandomSequence&)
{
    for (IInfo* point : m_queue)
        WriteInt(point, point->GetAddress());
    // Cleared after one firing, so later firings of this node write nothing.
    m_queue.clear();
}

void CYCZeroInfoNode::Produce(CRandomSequence&)
{
    for (IInfo* point : m_queue) {
        int32_t value = 0;
        if (ReadInt(point, value) && value != 0)
            WriteInt(point, 0);
    }
    m_queue.clear();
}

void COrderInfoNode::Produce(CRandomSequence&)
{
    if (m_queue.empty())
        return;
    Toggle(m_queue.front());
    // One point per firing: a queue of three with period P empties after 3 × (P + 1) ticks.
    m_queue.erase(m_queue.begin());
}

void CSnowSlipInfoNode::Produce(CRandomSequence&)
{
    for (IInfo* point : m_queue)
        Toggle(point);
    m_queue.clear();
}

void CZeroInfoNode::Produce(CRandomSequence&)
{
    for (IInfo* point : m_queue) {
        int32_t state = 0;
        if (ReadInt(point, state) && state == 1)
            WriteInt(point, 0);
    }
    m_queue.clear();
}
