// Frame list model (see framelistmodel.h). GUI thread only.
#include "host/models/framelistmodel.h"

#include "host/models/texts.h"

#include <algorithm>

const QColor FrameListModel::kErrorText(255, 0, 0);
const QColor FrameListModel::kUplinkData(0, 0, 255);
const QColor FrameListModel::kDownlinkData(255, 0, 0);
const QColor FrameListModel::kMarkedRow(248, 239, 78);
const QColor FrameListModel::kManualRow(0, 192, 192);

FrameListModel::FrameListModel(QObject* parent) : COwnerDataModel(parent)
{
    InsertColumn(kTimeColumn, QString::fromUtf8(ModelTexts::kFrameTimeColumn));
    InsertColumn(kSummaryColumn, QString::fromUtf8(ModelTexts::kFrameSummaryColumn));
    InsertColumn(kDataColumn, QString::fromUtf8(ModelTexts::kFrameDataColumn));
}

void FrameListModel::SetFetch(Fetch fetch)
{
    m_fetch = std::move(fetch);
    // Cached rows were read through the previous fetch, so they are dropped.
    EmptyCache();
}

void FrameListModel::SetDirectionIcons(const QIcon& downlink, const QIcon& uplink)
{
    m_downlinkIcon = downlink;
    m_uplinkIcon = uplink;
}

void FrameListModel::ShowPage(int page, int count)
{
    m_page = page;
    EmptyCache();
    DeleteAllItems();
    SetItemCount(count);
}

// A count at least the current one appends rows. A smaller count means the page's rows were
// replaced, so the same page is reset instead: with 10 rows shown, 12 calls SetItemCount(12),
// while 5 calls ShowPage(m_page, 5).
void FrameListModel::Grow(int count)
{
    if (count >= ItemCount())
        SetItemCount(count);
    else
        ShowPage(m_page, count);
}

void FrameListModel::Clear()
{
    m_page = 0;
    EmptyCache();
    DeleteAllItems();
}

void FrameListModel::EmptyCache()
{
    m_cache.clear();
}

bool FrameListModel::FetchRecord(int row, CDataNode& record) const
{
    // The row is checked against the rows shown, so the fetch is never asked for a row past them.
    return m_fetch && row >= 0 && row < ItemCount() && m_fetch(m_page, row, record);
}

const FrameListModel::TRow& FrameListModel::Row(int row) const
{
    const auto key = std::make_pair(m_page, row);
    if (auto found = m_cache.find(key); found != m_cache.end())
        return found->second;
    // When 1024 rows are cached the whole cache is dropped, not single entries, so memory stays
    // bounded.
    if (m_cache.size() >= kCacheRows)
        m_cache.clear();
    // operator[] inserts an entry that stays invalid when the read fails, so a failed row is not
    // retried until the cache is emptied.
    TRow& entry = m_cache[key];
    CDataNode record;
    if (FetchRecord(row, record)) {
        entry.valid = true;
        entry.direction = record.m_direction;
        entry.flags = record.m_flags;
        entry.texts[kTimeColumn] = TimeText(record.m_time);
        entry.texts[kSummaryColumn] = QString::fromUtf8(record.m_summary.c_str());
        // The list cell shows at most kListedBytes bytes; CopyLine writes them all.
        entry.texts[kDataColumn] = HexText(record, kListedBytes);
    }
    return entry;
}

std::optional<QColor> FrameListModel::RowColour(int row) const
{
    const TRow& entry = Row(row);
    if (!entry.valid)
        return std::nullopt;
    // A row with both flags is painted as marked.
    if (entry.flags & kMarkedFlag)
        return kMarkedRow;
    if (entry.flags & kManualFlag)
        return kManualRow;
    return std::nullopt;
}

QVariant FrameListModel::data(const QModelIndex& index, int role) const
{
    // The direction icon appears only in the time column, and only for downlink and uplink
    // records.
    if (role == Qt::DecorationRole && index.isValid() && index.column() == kTimeColumn
        && index.row() < ItemCount()) {
        const TRow& entry = Row(index.row());
        if (!entry.valid)
            return {};
        if (entry.direction == kDownlink)
            return m_downlinkIcon;
        if (entry.direction == kUplink)
            return m_uplinkIcon;
        return {};
    }
    return COwnerDataModel::data(index, role);
}

QString FrameListModel::CellText(int row, int column) const
{
    if (column < kTimeColumn || column > kDataColumn)
        return {};
    return Row(row).texts[column];
}

QVariant FrameListModel::CellForeground(int row, int column) const
{
    const TRow& entry = Row(row);
    if (!entry.valid)
        return {};
    // Any nonzero low byte of the flags paints the summary in the error colour.
    if (column == kSummaryColumn && (entry.flags & kErrorMask))
        return kErrorText;
    if (column == kDataColumn && entry.direction == kUplink)
        return kUplinkData;
    if (column == kDataColumn && entry.direction == kDownlink)
        return kDownlinkData;
    return {};
}

QString FrameListModel::TimeText(const CTimeVal& time)
{
    return QString::fromStdString(time.Format());
}

QString FrameListModel::HexText(const ShardBufNode& bytes, uint32_t limit)
{
    static const char kDigits[] = "0123456789ABCDEF";
    // Three characters per byte: a byte 0x3A with limit 1 gives " 3A"; a limit above the length
    // writes every byte.
    const uint32_t n = std::min(bytes.GetLength(), limit);
    QString text;
    text.reserve(int(n) * 3);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t byte = bytes.GetAt(i);
        text += QLatin1Char(' ');
        text += QLatin1Char(kDigits[byte >> 4]);
        text += QLatin1Char(kDigits[byte & 0x0F]);
    }
    return text;
}

QString FrameListModel::CopyLine(const CDataNode& record)
{
    // The limit is the record's full length, so every byte is copied; the line ends with CR LF.
    return QString::fromUtf8(record.m_direction == kDownlink ? ModelTexts::kCopyDownlink : ModelTexts::kCopyOther) + QLatin1Char('\t')
        + TimeText(record.m_time) + QLatin1Char('\t') + QString::fromUtf8(record.m_summary.c_str())
        + QLatin1Char('\t') + HexText(record, record.GetLength()) + QStringLiteral("\r\n");
}
