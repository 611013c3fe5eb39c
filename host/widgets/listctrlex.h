// The list control every list window of the host derives from: a table view over an
// owner-data model that answers each cell on demand, with a column menu in the header
// (hiding keeps the width, showing restores it), a drop rule that keeps hidden columns
// at the left, and alternating row colours. GUI thread only.
#pragma once

#include "host/models/ownerdatamodel.h"

#include <QColor>
#include <QStyledItemDelegate>
#include <QTableView>

#include <map>
#include <optional>
#include <vector>

// State of one column: visible flag and the width saved while it is hidden.
struct ColumnState {
    bool visible = true;
    int savedWidth = 0;
};

class CListCtrlEx : public QTableView {
    Q_OBJECT
public:
    explicit CListCtrlEx(QWidget* parent);

    static const QColor kOddRowColour;
    static const QColor kSelectedRowColour;

    void SetOwnerModel(COwnerDataModel* model);
    COwnerDataModel* OwnerModel() const { return m_model; }

    bool InsertColumn(int index, const QString& header, int width);
    bool DeleteColumn(int index);
    // Refused (false, width unchanged) while the column is hidden.
    bool SetColumnWidth(int column, int width);
    int ColumnWidth(int column) const;
    bool IsColumnVisible(int column) const;
    // Shows or hides a column as the header's column menu does.
    void ToggleColumn(int column);
    // The menu of the header: one checkable entry per column, in column order.
    void ShowColumnMenu(const QPoint& globalPos);

    void EnableHeaderMenu(bool enabled) { m_headerMenu = enabled; }
    void EnableAlternatingRows(bool enabled);
    bool AlternatingRows() const { return m_alternating; }

    void SelectAll(bool select);
    // Column 0 of a list of several columns covers column 0 alone.
    bool GetCellRect(int row, int column, QRect& rect) const;

    // Row background: selected grey, odd rows blue-grey while alternating, else base.
    virtual QColor RowBackground(int row, bool selected) const;

    // The first display position whose column is visible, for a header order given as
    // the visibility of each display position; a drop before it lands on it.
    static int ClampDropPosition(const std::vector<bool>& visibleByPosition, int newPosition);

protected:
    // A subclass may draw a cell itself; true skips the default drawing.
    virtual bool DrawCell(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const;
    // A font for one cell, or none for the list's own.
    virtual std::optional<QFont> CellFont(int row, int column) const;

private:
    class TDelegate;
    friend class TDelegate;

    void OnSectionMoved(int logical, int oldVisual, int newVisual);
    void OnSectionResized(int logical, int oldSize, int newSize);

    COwnerDataModel* m_model = nullptr;
    std::map<int, ColumnState> m_columns;
    bool m_headerMenu = true;
    bool m_alternating = true;
    bool m_movingSection = false;
    bool m_resizing = false;
};
