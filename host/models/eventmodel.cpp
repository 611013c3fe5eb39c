// Event list model (see eventmodel.h). GUI thread only.
#include "host/models/eventmodel.h"

#include "host/models/texts.h"

#include <cstdio>
#include <iterator>

namespace {

// Builds the text from the node's bytes taken as UTF-8, bounded by the node's length, so the bytes
// need no terminating zero.
QString RecordText(const ShardBufNode& text)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(text.GetData()), static_cast<int>(text.GetLength()));
}

// Indexed by category minus kEventStatus, so entry 0 colours status events; CategoryColour reads
// it only after KnownCategory has passed.
const QColor kCategoryColours[] = {QColor(255, 255, 255), QColor(100, 150, 100), QColor(255, 50, 100),
                                   QColor(255, 255, 0),   QColor(255, 100, 50),  QColor(255, 150, 50),
                                   QColor(255, 130, 50)};

// CategoryName and CategoryColour both check this before indexing their tables by category minus
// kEventStatus.
bool KnownCategory(int32_t category)
{
    return category >= kEventStatus && category <= kEventYkCancel;
}

} // namespace

CEventModel::CEventModel(QObject* parent) : COwnerDataModel(parent)
{
    // The headers are inserted in the order of the Column enum, so the column numbers that
    // CellText switches on match them.
    for (const char* header : {EventTexts::kTimeColumn, EventTexts::kPointColumn, EventTexts::kTextColumn,
                               EventTexts::kCategoryColumn})
        InsertColumn(columnCount(), QString::fromUtf8(header));
}

void CEventModel::SetFetch(Fetch fetch)
{
    m_fetch = std::move(fetch);
}

bool CEventModel::FetchRecord(int row, EventRecord& record) const
{
    // Without a fetch every row reads as missing, so its cells stay empty until SetFetch is
    // called.
    return m_fetch && m_fetch(row, record);
}

QString CEventModel::CategoryName(int32_t category)
{
    return KnownCategory(category) ? QString::fromUtf8(EventTexts::kCategoryNames[category - kEventStatus])
                                   : QString();
}

std::optional<QColor> CEventModel::CategoryColour(int32_t category)
{
    if (!KnownCategory(category))
        return std::nullopt;
    return kCategoryColours[category - kEventStatus];
}

QString CEventModel::CellText(int row, int column) const
{
    EventRecord record;
    if (!FetchRecord(row, record))
        return {};
    // snprintf cuts a longer text at 1023 bytes plus its terminator.
    char text[1024];
    switch (column) {
    case kTimeColumn:
        std::snprintf(text, sizeof text, EventTexts::kTime, record.m_time.Format().c_str());
        return QString::fromUtf8(text);
    case kPointColumn:
        // Status events name no point, so their point cell stays empty.
        if (record.m_category == kEventStatus)
            return {};
        std::snprintf(text, sizeof text, EventTexts::kPoint, record.m_number,
                      RecordText(record.m_source).toUtf8().constData());
        return QString::fromUtf8(text);
    case kTextColumn:
        return RecordText(record.m_text);
    case kCategoryColumn:
        return CategoryName(record.m_category);
    default:
        return {};
    }
}

QVariant CEventModel::data(const QModelIndex& index, int role) const
{
    // Only the category column gets a background. An unreadable row or an unknown category returns
    // an empty variant, which leaves the view's own background; every other role goes to the base
    // model.
    if (role == Qt::BackgroundRole && index.isValid() && index.column() == kCategoryColumn) {
        EventRecord record;
        if (FetchRecord(index.row(), record)) {
            if (const std::optional<QColor> colour = CategoryColour(record.m_category))
                return *colour;
        }
        return {};
    }
    return COwnerDataModel::data(index, role);
}
