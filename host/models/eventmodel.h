// Model of the event list: row i is event i as the project's sink keeps it, read when
// the row is shown: time, point, text and category, the category cell coloured by
// category. GUI thread only; the fetch goes through the sink's locked accessor.
#pragma once

#include "host/models/ownerdatamodel.h"

#include "framework/records.h"

#include <QColor>

#include <functional>
#include <optional>

class CEventModel : public COwnerDataModel {
    Q_OBJECT
public:
    enum Column { kTimeColumn, kPointColumn, kTextColumn, kCategoryColumn };

    // Copies event i; false when i is out of range.
    using Fetch = std::function<bool(int index, EventRecord& record)>;

    explicit CEventModel(QObject* parent);

    void SetFetch(Fetch fetch);
    bool FetchRecord(int row, EventRecord& record) const;

    // The category's name, empty outside 1 to 7.
    static QString CategoryName(int32_t category);
    // The category's colour, none outside 1 to 7.
    static std::optional<QColor> CategoryColour(int32_t category);

    QVariant data(const QModelIndex& index, int role) const override;

protected:
    QString CellText(int row, int column) const override;

private:
    Fetch m_fetch;
};
