// Model of an owner-data list: the list keeps only its columns and a row count and asks
// for each cell's text when the cell is shown. Counts change only by insertion or reset.
// GUI thread only.
#pragma once

#include <QAbstractTableModel>

#include <vector>

class COwnerDataModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit COwnerDataModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Appends rows or, for a smaller count, resets the model to count rows.
    void SetItemCount(int count);
    int ItemCount() const { return m_count; }
    // Empties the list by a reset.
    void DeleteAllItems();

    bool InsertColumn(int index, const QString& header);
    bool DeleteColumn(int index);
    QString ColumnHeader(int index) const;

protected:
    virtual QString CellText(int row, int column) const = 0;
    virtual QVariant CellForeground(int row, int column) const;

private:
    std::vector<QString> m_headers;
    int m_count = 0;
};

