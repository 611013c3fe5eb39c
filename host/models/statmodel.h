// Model of a point statistics list: row i is point i of one kind of a device, shown as
// its number, its name and the counters of the stored events that carry its number.
// The counts are taken in one pass over the events when asked; the rows read the points
// when they are shown. GUI thread only; events are copied through the fetch given.
#pragma once

#include "host/models/ownerdatamodel.h"

#include "framework/records.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>

class IInfoMgr;

class CPointStatModel : public COwnerDataModel {
    Q_OBJECT
public:
    static constexpr int kMaxCounters = 4;
    // The columns before the counters.
    enum Column { kNumberColumn, kNameColumn, kFirstCounterColumn };

    // The list column of a counter.
    static constexpr int CounterColumn(int counter) { return kFirstCounterColumn + counter; }

    using TCounters = std::array<int32_t, kMaxCounters>;
    // The counter an event feeds, or -1 for none.
    using Classify = int (*)(const EventRecord& record);
    // How many events there are now, and a copy of event i (false when it is gone).
    using EventCount = std::function<int()>;
    using FetchEvent = std::function<bool(int index, EventRecord& record)>;

    CPointStatModel(int counterCount, Classify classify, QObject* parent);

    // Counts every stored event afresh (the count is asked again for each index, so
    // events added meanwhile are counted too) and lists the points of the manager.
    void Recount(IInfoMgr* manager, const EventCount& count, const FetchEvent& fetch);
    // Lets go of the manager: no rows, no counts.
    void Reset();

    IInfoMgr* Manager() const { return m_manager; }
    int CounterCount() const { return m_counterCount; }
    const TCounters& Totals() const { return m_totals; }
    // The counters of a point number; zero when no event carries it.
    TCounters CountersOf(int32_t number) const;

    // The counters of the three kinds: telesignal changes and SOE records; limit
    // alarms over, under and sudden change (no event feeds the fourth, "unchanged");
    // telecontrol selects and executes towards open and close.
    enum TelesignalCounter { kYxChanges, kYxSoe, kYxCounters };
    enum TelemetryCounter { kYcOverUpper, kYcUnderLower, kYcSudden, kYcUnchanged, kYcCounters };
    enum TelecontrolCounter { kYkSelectOpen, kYkExecuteOpen, kYkSelectClose, kYkExecuteClose, kYkCounters };
    static int ClassifyTelesignal(const EventRecord& record);
    static int ClassifyTelemetry(const EventRecord& record);
    static int ClassifyTelecontrol(const EventRecord& record);

protected:
    QString CellText(int row, int column) const override;

private:
    const int m_counterCount;
    const Classify m_classify;
    IInfoMgr* m_manager = nullptr;
    std::map<int32_t, TCounters> m_counters;
    TCounters m_totals{};
};
