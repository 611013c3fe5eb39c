// The list of frame records of the filter and find dialogs: "时标" and "帧简析" over an
// owner-data model, one row selected at a time; RowChosen tells the row that became
// current. GUI thread only.
#pragma once

#include "host/widgets/listctrlex.h"

class CFrameRecordList : public CListCtrlEx {
    Q_OBJECT
public:
    static constexpr int kTimeColumnWidth = 180;
    static constexpr int kSummaryColumnWidth = 250;

    CFrameRecordList(COwnerDataModel* model, QWidget* parent);

signals:
    void RowChosen(int row);
};
