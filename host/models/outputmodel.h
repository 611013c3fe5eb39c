// Model of the output list: row i is the plug-in's output line i as the project's sink
// keeps it, fetched when the row is shown (time in brackets, then the text). GUI thread
// only; the fetch goes through the sink's locked accessor.
#pragma once

#include "host/models/ownerdatamodel.h"

#include "framework/records.h"

#include <functional>

class COutputModel : public COwnerDataModel {
    Q_OBJECT
public:
    // Copies record i; false when i is out of range.
    using Fetch = std::function<bool(int index, OutputRecord& record)>;

    explicit COutputModel(QObject* parent);

    void SetFetch(Fetch fetch);
    bool FetchRecord(int row, OutputRecord& record) const;

    // "[yyyy-mm-dd hh:mm:ss:mmm]" in local time.
    static QString TimeText(const CTimeVal& time);

protected:
    QString CellText(int row, int column) const override;

private:
    Fetch m_fetch;
};
