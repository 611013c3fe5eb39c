// Model of the frame list: one record page of the run's record file, read cell by cell
// through the sink (the fetch) and never copied whole. A small cache keyed by (page, row)
// keeps the formatted texts of the rows last shown; it is emptied on a page change and a
// clear, since page indexes restart after a clear. Growth inserts rows (the view keeps
// its scroll position); page changes and clears reset. GUI thread only.
#pragma once

#include "host/models/ownerdatamodel.h"

#include "Tool/Buffer/datanode.h"

#include <QColor>
#include <QIcon>

#include <functional>
#include <map>
#include <optional>
#include <utility>

class FrameListModel : public COwnerDataModel {
    Q_OBJECT
public:
    enum Column { kTimeColumn = 0, kSummaryColumn = 1, kDataColumn = 2 };

    // The list shows the first bytes of a frame only.
    static constexpr uint32_t kListedBytes = 128;
    static constexpr size_t kCacheRows = 1024;
    // The low byte of the flags marks a frame that failed to parse; 0x100 and 0x200 mark
    // frames the list paints yellow and teal (0x200: sent by hand).
    static constexpr int32_t kErrorMask = 0xFF;
    static constexpr int32_t kMarkedFlag = 0x100;
    static constexpr int32_t kManualFlag = 0x200;

    static const QColor kErrorText;
    static const QColor kUplinkData;
    static const QColor kDownlinkData;
    static const QColor kMarkedRow;
    static const QColor kManualRow;

    // Copies record (page, index); false when it cannot be read.
    using Fetch = std::function<bool(int page, int index, CDataNode& record)>;

    explicit FrameListModel(QObject* parent);

    void SetFetch(Fetch fetch);
    // Images by direction: downlink (1) and uplink (0); other directions have none.
    void SetDirectionIcons(const QIcon& downlink, const QIcon& uplink);

    int Page() const { return m_page; }
    // Shows count rows of the page (a reset; the cache is emptied).
    void ShowPage(int page, int count);
    // Rows of the page shown grew to count (an insertion).
    void Grow(int count);
    // Page 0 without rows; the cache is emptied.
    void Clear();

    bool FetchRecord(int row, CDataNode& record) const;
    // The row's background by its flags, or none for the list's own; the list paints it
    // under the selection colour.
    std::optional<QColor> RowColour(int row) const;

    QVariant data(const QModelIndex& index, int role) const override;

    // "%04d-%02d-%02d %02d:%02d:%02d:%03d" of the record's local time.
    static QString TimeText(const CTimeVal& time);
    // A blank and two upper-case digits for each of the first limit bytes.
    static QString HexText(const ShardBufNode& bytes, uint32_t limit);
    // The copy of a record: direction, time, summary and every byte, tab-separated.
    static QString CopyLine(const CDataNode& record);

protected:
    QString CellText(int row, int column) const override;
    QVariant CellForeground(int row, int column) const override;

private:
    struct TRow {
        bool valid = false;
        int32_t direction = kUndetermined;
        int32_t flags = 0;
        QString texts[3];
    };
    const TRow& Row(int row) const;
    void EmptyCache();

    Fetch m_fetch;
    QIcon m_downlinkIcon;
    QIcon m_uplinkIcon;
    int m_page = 0;
    mutable std::map<std::pair<int, int>, TRow> m_cache;
};
