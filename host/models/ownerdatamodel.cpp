// Owner-data model (see ownerdatamodel.h). GUI thread only.
#include "host/models/ownerdatamodel.h"

#include <algorithm>

COwnerDataModel::COwnerDataModel(QObject* parent) : QAbstractTableModel(parent) {}

int COwnerDataModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: only the invalid root index has rows or columns.
    return parent.isValid() ? 0 : m_count;
}

int COwnerDataModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_headers.size());
}

QVariant COwnerDataModel::data(const QModelIndex& index, int role) const
{
    // A row at or past the count gets no data. Display and foreground roles go to the subclass,
    // and every other role is empty.
    if (!index.isValid() || index.row() >= m_count)
        return {};
    if (role == Qt::DisplayRole)
        return CellText(index.row(), index.column());
    if (role == Qt::ForegroundRole)
        return CellForeground(index.row(), index.column());
    return {};
}

QVariant COwnerDataModel::CellForeground(int, int) const
{
    return {};
}

QVariant COwnerDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0
        && section < static_cast<int>(m_headers.size()))
        return m_headers[section];
    return {};
}

void COwnerDataModel::SetItemCount(int count)
{
    // A negative count is clamped to zero.
    count = std::max(count, 0);
    if (count == m_count)
        return;
    // Growth is announced as an insertion of rows m_count to count-1, so views keep their existing
    // rows; going from 5 to 8 inserts rows 5, 6 and 7.
    if (count > m_count) {
        beginInsertRows({}, m_count, count - 1);
        m_count = count;
        endInsertRows();
        return;
    }
    // Shrinking is announced as a full reset, not a removal, so views rebuild from the new count.
    beginResetModel();
    m_count = count;
    endResetModel();
}

void COwnerDataModel::DeleteAllItems()
{
    beginResetModel();
    m_count = 0;
    endResetModel();
}

bool COwnerDataModel::InsertColumn(int index, const QString& header)
{
    // An index equal to the column count is allowed and appends the column.
    if (index < 0 || index > static_cast<int>(m_headers.size()))
        return false;
    beginInsertColumns({}, index, index);
    m_headers.insert(m_headers.begin() + index, header);
    endInsertColumns();
    return true;
}

bool COwnerDataModel::DeleteColumn(int index)
{
    if (index < 0 || index >= static_cast<int>(m_headers.size()))
        return false;
    beginRemoveColumns({}, index, index);
    m_headers.erase(m_headers.begin() + index);
    endRemoveColumns();
    return true;
}

QString COwnerDataModel::ColumnHeader(int index) const
{
    // An out-of-range index gets an empty string, because headerData answers it with an empty
    // QVariant.
    return headerData(index, Qt::Horizontal, Qt::DisplayRole).toString();
}

