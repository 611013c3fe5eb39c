// Point window model (see infomodel.h). GUI thread only.
#include "host/models/infomodel.h"

#include "host/models/texts.h"

#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cstdio>

namespace {

// A telecontrol point reports 256 plus the selected position while a select is pending.
constexpr int32_t kPendingSelect = 256;

// A function-local static shared by every CInfoModel, so SetHexDisplaySource switches all of them
// at once; an empty function means values show as their plain text.
std::function<bool()>& HexSource()
{
    static std::function<bool()> source;
    return source;
}

// Output longer than 511 bytes is cut by snprintf.
QString Format(const char* format, auto... args)
{
    char text[512];
    std::snprintf(text, sizeof text, format, args...);
    return QString::fromUtf8(text);
}

// A value that fails to convert shows as an empty cell.
QString VariantText(const Variant& value)
{
    std::string text;
    if (value.ToText(text) != VarResult::Ok)
        return {};
    return QString::fromStdString(text);
}

// The images of the rows: a point row of list style, a shown device, a collapsed device,
// a point row of details style.
enum RowImage { kListPointImage, kShownImage, kCollapsedImage, kDetailPointImage };

// Draws the 16 by 16 row images at run time: points as filled circles with a different fill per
// style, devices as a box with a minus stroke that gains a vertical stroke when collapsed.
QIcon MakeImage(RowImage image)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    switch (image) {
    case kListPointImage:
    case kDetailPointImage:
        painter.setPen(QColor(40, 90, 160));
        painter.setBrush(image == kListPointImage ? QColor(120, 170, 230) : QColor(150, 210, 150));
        painter.drawEllipse(QRectF(4.5, 4.5, 7, 7));
        break;
    case kShownImage:
    case kCollapsedImage:
        painter.setPen(Qt::black);
        painter.setBrush(Qt::white);
        painter.drawRect(QRectF(2.5, 2.5, 11, 11));
        painter.drawLine(QPointF(5, 8), QPointF(11, 8));
        if (image == kCollapsedImage)
            painter.drawLine(QPointF(8, 5), QPointF(8, 11));
        break;
    }
    return QIcon(pixmap);
}

// Built once, on the first call; the array's order follows the RowImage enum, which is how it is
// indexed.
const QIcon& Image(RowImage image)
{
    static const QIcon images[] = {MakeImage(kListPointImage), MakeImage(kShownImage),
                                   MakeImage(kCollapsedImage), MakeImage(kDetailPointImage)};
    return images[image];
}

} // namespace

const QColor CInfoModel::kHeaderColour(192, 192, 192);
const QColor CInfoModel::kOddRowColour(220, 232, 232);
const QColor CInfoModel::kGapColour(255, 0, 0);

CInfoModel::CInfoModel(int32_t kind, QObject* parent) : COwnerDataModel(parent), m_kind(kind)
{
    RebuildColumns();
}

void CInfoModel::SetHexDisplaySource(std::function<bool()> source)
{
    HexSource() = std::move(source);
}

void CInfoModel::SetProtocol(IProtocol* protocol)
{
    // Only the row layout is recomputed here.
    m_protocol = protocol;
    Recount();
}

void CInfoModel::SetStyle(int style)
{
    // Columns depend on the style, so they are rebuilt before the rows are recounted.
    m_style = style;
    RebuildColumns();
    Recount();
}

// Removes every column from the last, then adds the style's set. List style: a number column and
// one value column per position in a row. Details: number, name and value, then one column per
// property id the first device's manager names, its id kept in m_propIds so DetailText can map
// column to property. Without a protocol, first device or manager, details style has no columns.
void CInfoModel::RebuildColumns()
{
    while (columnCount() > 0)
        DeleteColumn(columnCount() - 1);
    m_propIds.clear();
    m_columnWidths.clear();
    auto add = [this](const QString& header, int width) {
        InsertColumn(columnCount(), header);
        m_columnWidths.push_back(width);
    };
    if (m_style == kListStyle) {
        add(QString::fromUtf8(InfoTexts::kNumberColumn), kNumberColumnWidth);
        for (int i = 0; i < kPointsPerRow; ++i)
            add(Format(InfoTexts::kOffsetColumn, i), kValueColumnWidth);
        return;
    }
    IDevice* first = m_protocol ? m_protocol->GetDevice(0) : nullptr;
    IInfoMgr* manager = first ? first->GetInfoMgr(m_kind) : nullptr;
    if (manager == nullptr)
        return;
    add(QString::fromUtf8(InfoTexts::kNumberColumn), kNumberColumnWidth);
    add(QString::fromUtf8(InfoTexts::kNameColumn), kNameColumnWidth);
    add(QString::fromUtf8(InfoTexts::kValueColumn), kValueColumnWidth);
    for (int32_t id = 0; id < kPropertyIdCount; ++id) {
        // The manager may replace this default width through the pointer.
        int32_t width = 100;
        if (const char* caption = manager->GetPropertyCaption(id, &width)) {
            add(QString::fromUtf8(caption), width);
            m_propIds.push_back(id);
        }
    }
}

IInfoMgr* CInfoModel::ManagerOf(IDevice* device) const
{
    return device ? device->GetInfoMgr(m_kind) : nullptr;
}

// Lists each device, in GetDevice order until it returns null, with its header row, so
// m_deviceRows is sorted by header. A device takes its header row plus, unless collapsed or empty,
// one row per point in details style or its points divided by kPointsPerRow rounded up in list
// style, so a partly filled last row still gets a row.
void CInfoModel::Recount()
{
    m_deviceRows.clear();
    int rows = 0;
    if (m_protocol != nullptr) {
        for (int32_t i = 0; IDevice* device = m_protocol->GetDevice(i); ++i) {
            m_deviceRows.push_back({device, rows});
            ++rows;
            IInfoMgr* manager = ManagerOf(device);
            const int32_t n = manager ? manager->GetCount() : 0;
            if (IsCollapsed(device) || n <= 0)
                continue;
            rows += m_style == kDetailsStyle ? n : (n + kPointsPerRow - 1) / kPointsPerRow;
        }
    }
    SetItemCount(rows);
    // Every cell is reported changed, since rows below an expanded or collapsed device now show
    // other points.
    if (rows > 0)
        emit dataChanged(index(0, 0), index(rows - 1, std::max(columnCount() - 1, 0)));
}

IDevice* CInfoModel::FindDevice(int row, int* headerRow) const
{
    // upper_bound finds the first device whose header lies after row; the device before it owns
    // row. With headers 0 and 5, row 3 stops at the entry for 5 and yields the device headed at 0,
    // while row 5 yields the device headed at 5.
    const auto after = std::upper_bound(m_deviceRows.begin(), m_deviceRows.end(), row,
                                        [](int r, const DeviceRow& entry) { return r < entry.header; });
    if (after == m_deviceRows.begin())
        return nullptr;
    const DeviceRow& entry = *(after - 1);
    if (headerRow)
        *headerRow = entry.header;
    return entry.device;
}

bool CInfoModel::IsHeaderRow(int row) const
{
    int header = -1;
    return FindDevice(row, &header) != nullptr && header == row;
}

int CInfoModel::HeaderRowOf(IDevice* device) const
{
    for (const DeviceRow& entry : m_deviceRows) {
        if (entry.device == device)
            return entry.header;
    }
    return -1;
}

IInfo* CInfoModel::GetInfoAt(int row, int column, IDevice** device) const
{
    int header = 0;
    IDevice* found = FindDevice(row, &header);
    if (device)
        *device = found;
    IInfoMgr* manager = ManagerOf(found);
    if (manager == nullptr)
        return nullptr;
    // k is the point row inside the device; the header row gives -1 and no point.
    const int k = row - header - 1;
    if (k < 0)
        return nullptr;
    if (m_style == kDetailsStyle)
        return manager->GetInfo(k);
    // Column 0 of a list row is its range label, so list columns 1 to kPointsPerRow map to
    // positions kPointsPerRow times k plus column minus 1.
    if (column < 1 || column > kPointsPerRow)
        return nullptr;
    return manager->GetInfo(kPointsPerRow * k + column - 1);
}

bool CInfoModel::IsCollapsed(IDevice* device) const
{
    return std::find(m_collapsed.begin(), m_collapsed.end(), device) != m_collapsed.end();
}

void CInfoModel::ToggleDevice(IDevice* device)
{
    const auto found = std::find(m_collapsed.begin(), m_collapsed.end(), device);
    if (found == m_collapsed.end())
        m_collapsed.push_back(device);
    else
        m_collapsed.erase(found);
    Recount();
}

// Expands device and collapses every other listed device not yet collapsed, so no pointer is
// listed twice; returns the device's new header row, or -1 when it is not listed.
int CInfoModel::ShowDeviceAlone(IDevice* device)
{
    m_collapsed.erase(std::remove(m_collapsed.begin(), m_collapsed.end(), device), m_collapsed.end());
    for (const DeviceRow& entry : m_deviceRows) {
        if (entry.device != device && !IsCollapsed(entry.device))
            m_collapsed.push_back(entry.device);
    }
    Recount();
    return HeaderRowOf(device);
}

QModelIndex CInfoModel::IndexOfPoint(IDevice* device, int32_t number) const
{
    // A record may name a device removed meanwhile: only listed devices are asked.
    const int header = HeaderRowOf(device);
    if (header < 0 || IsCollapsed(device))
        return {};
    IInfoMgr* manager = ManagerOf(device);
    if (manager == nullptr)
        return {};
    // The points are kept in number order: a binary search finds the position.
    int32_t low = 0;
    int32_t high = manager->GetCount();
    // low ends at the first position whose address is not below number: for addresses 1, 2 and 5
    // and number 5 it ends at 2, and the exact check below rejects number 4.
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        IInfo* point = manager->GetInfo(middle);
        if (point == nullptr)
            return {};
        if (point->GetAddress() < number)
            low = middle + 1;
        else
            high = middle;
    }
    IInfo* point = manager->GetInfo(low);
    if (point == nullptr || point->GetAddress() != number)
        return {};
    // Details style gives the point its own row; list style places position p at row header plus 1
    // plus p divided by kPointsPerRow and at column 1 plus its remainder.
    if (m_style == kDetailsStyle)
        return index(header + 1 + low, 0);
    return index(header + 1 + low / kPointsPerRow, 1 + low % kPointsPerRow);
}

void CInfoModel::PointChanged(IDevice* device, int32_t number)
{
    const QModelIndex cell = IndexOfPoint(device, number);
    // An index past the rows set by the last Recount is ignored.
    if (!cell.isValid() || cell.row() >= rowCount())
        return;
    // In details style the name, value and property cells of the row may all change, so the whole
    // row is reported.
    if (m_style == kDetailsStyle)
        emit dataChanged(cell, index(cell.row(), columnCount() - 1));
    else
        emit dataChanged(cell, cell);
}

QString CInfoModel::FormatInfoValue(const Variant& value)
{
    // Hex only when a source is set and returns true, and only for integer variant types; other
    // types and decimal mode use the variant's text.
    const bool hex = HexSource() && HexSource()();
    if (hex) {
        switch (value.GetType()) {
        case VT_I2:
        case VT_I4:
        case VT_INT:
            // The signed value is passed as its 32-bit pattern, so -1 is formatted as 4294967295
            // in the hex format.
            return Format(InfoTexts::kHexValue, unsigned(int32_t(value.GetInt())));
        case VT_UI2:
        case VT_UI4:
        case VT_UINT:
            return Format(InfoTexts::kHexValue, unsigned(value.GetUInt()));
        default:
            break;
        }
    }
    return VariantText(value);
}

QString CInfoModel::DetailText(IInfo* point, int column) const
{
    switch (column) {
    case 0:
        return FormatInfoValue(Variant::FromInt(point->GetAddress()));
    case 1:
        return QString::fromUtf8(point->GetName());
    case 2:
        return FormatInfoValue(point->GetValue());
    default:
        break;
    }
    // Columns after the fixed three map through m_propIds; any column outside them, including one
    // below kFirstPropertyColumn that wraps to a huge size_t, gives an empty cell.
    const size_t entry = size_t(column - kFirstPropertyColumn);
    if (entry >= m_propIds.size())
        return {};
    Variant property;
    if (!point->GetProperty(m_propIds[entry], &property))
        return {};
    return FormatInfoValue(property);
}

QString CInfoModel::ListValueText(IInfo* point) const
{
    const Variant value = point->GetValue();
    if (m_kind != kInfoYk)
        return VariantText(value);
    // A telecontrol list cell shows its state with the pending-select offset removed: 257 shows 1.
    // A value that fails to convert leaves 0.
    int32_t state = 0;
    value.ToInt32(state);
    if (state >= kPendingSelect)
        state -= kPendingSelect;
    return QString::number(state);
}

QString CInfoModel::CellText(int row, int column) const
{
    // Without a protocol object there are no device rows.
    int header = 0;
    IDevice* device = FindDevice(row, &header);
    if (device == nullptr)
        return {};
    if (row == header)
        return column == 0 ? Format(InfoTexts::kDeviceHeader, device->GetName(), unsigned(device->GetAddress()))
                           : QString();
    IInfoMgr* manager = ManagerOf(device);
    if (manager == nullptr)
        return {};
    const int k = row - header - 1;
    if (m_style == kDetailsStyle) {
        IInfo* point = manager->GetInfo(k);
        return point ? DetailText(point, column) : QString();
    }
    if (column == 0) {
        IInfo* first = manager->GetInfo(kPointsPerRow * k);
        if (first == nullptr)
            return {};
        // The label runs from the row's first address to that address plus kPointsPerRow.
        return Format(InfoTexts::kRowRange, first->GetAddress(), first->GetAddress() + kPointsPerRow);
    }
    IInfo* point = GetInfoAt(row, column);
    return point ? ListValueText(point) : QString();
}

std::optional<QColor> CInfoModel::PointColour(IInfo* point, IInfoMgr* manager, int position) const
{
    // A telecontrol point shows red while a select is pending and black otherwise; other kinds
    // show red when the address does not follow the previous position's by one, marking a gap, and
    // the first position never does.
    if (m_kind == kInfoYk) {
        int32_t state = 0;
        point->GetValue().ToInt32(state);
        return state >= kPendingSelect ? kGapColour : QColor(Qt::black);
    }
    if (position <= 0)
        return std::nullopt;
    IInfo* previous = manager->GetInfo(position - 1);
    if (previous && point->GetAddress() != previous->GetAddress() + 1)
        return kGapColour;
    return std::nullopt;
}

QVariant CInfoModel::CellForeground(int row, int column) const
{
    if (m_style != kListStyle || column < 1 || column > kPointsPerRow)
        return {};
    int header = 0;
    IDevice* device = FindDevice(row, &header);
    IInfoMgr* manager = ManagerOf(device);
    if (manager == nullptr || row == header)
        return {};
    // The same position mapping as GetInfoAt, so the colour belongs to the point whose text the
    // cell shows.
    const int position = kPointsPerRow * (row - header - 1) + column - 1;
    IInfo* point = manager->GetInfo(position);
    if (point == nullptr)
        return {};
    if (const std::optional<QColor> colour = PointColour(point, manager, position))
        return *colour;
    return {};
}

QVariant CInfoModel::CellBackground(int row, int column) const
{
    // The header check comes first, so device rows stay grey in every column; then the list number
    // column, then odd rows tinted.
    if (m_protocol != nullptr && IsHeaderRow(row))
        return kHeaderColour;
    if (m_style == kListStyle && column == 0)
        return kHeaderColour;
    if (row % 2 == 1)
        return kOddRowColour;
    return {};
}

QIcon CInfoModel::RowImage(int row) const
{
    int header = 0;
    IDevice* device = FindDevice(row, &header);
    if (device == nullptr)
        return {};
    if (row == header)
        return Image(IsCollapsed(device) ? kCollapsedImage : kShownImage);
    return Image(m_style == kDetailsStyle ? kDetailPointImage : kListPointImage);
}

QString CInfoModel::ToolTipText(IDevice* device, IInfo* point) const
{
    QString text = QString::fromUtf8(InfoTexts::kTipStart);
    auto row = [&text](const QString& caption, const QString& value) {
        // Caption and value are HTML-escaped, so a name holding markup characters cannot break the
        // tip.
        text += Format(InfoTexts::kTipRow, caption.toHtmlEscaped().toUtf8().constData(),
                       value.toHtmlEscaped().toUtf8().constData());
    };
    row(QString::fromUtf8(InfoTexts::kNameColumn), QString::fromUtf8(point->GetName()));
    row(QString::fromUtf8(InfoTexts::kNumberColumn), FormatInfoValue(Variant::FromInt(point->GetAddress())));
    if (IInfoMgr* manager = ManagerOf(device)) {
        for (int32_t id = 0; id < kPropertyIdCount; ++id) {
            int32_t width = 100;
            const char* caption = manager->GetPropertyCaption(id, &width);
            if (caption == nullptr)
                continue;
            Variant property;
            point->GetProperty(id, &property);
            row(QString::fromUtf8(caption), FormatInfoValue(property));
        }
    }
    return text + QString::fromUtf8(InfoTexts::kTipEnd);
}

QVariant CInfoModel::data(const QModelIndex& index, int role) const
{
    // Rows past the count set by the last Recount return nothing for every role.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    switch (role) {
    case Qt::BackgroundRole:
        return CellBackground(index.row(), index.column());
    case Qt::DecorationRole:
        return index.column() == 0 ? QVariant(RowImage(index.row())) : QVariant();
    case Qt::ToolTipRole: {
        // Tips appear only in list style and only while m_showTips is set.
        if (m_style != kListStyle || !m_showTips)
            return {};
        IDevice* device = nullptr;
        IInfo* point = GetInfoAt(index.row(), index.column(), &device);
        return point ? ToolTipText(device, point) : QVariant();
    }
    default:
        return COwnerDataModel::data(index, role);
    }
}
