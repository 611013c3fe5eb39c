// "导入点表": reads one sheet of an Excel workbook (".xls" or ".xlsx"), lists the rows it
// understood (point number, name and, for telemetry, coefficient) and on "导入" gives
// the matching points of one device, or of every device of a project, those names and
// coefficients. Points are never created or removed, and the project is not marked
// modified. The query runs again at every edit of a column field, at a sheet choice and
// on "刷新"; it reads the workbook of the last browse, whatever the file name field
// shows. A workbook that cannot be read shows the reader's reason; the rows read before
// it stay listed. GUI thread only.
#pragma once

#include "framework/interfaces.h"
#include "host/pointtable/pointtable.h"
#include "host/widgets/dialogex.h"

#include <vector>

class CListCtrlEx;
class CVantrelDoc;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CInportDlg : public CDialogEx {
    Q_OBJECT
public:
    // Into every device of the document's protocol object, or into one device. kind 1,
    // 2 or 3 fixes the kind; any other lets the user choose.
    CInportDlg(CVantrelDoc* document, int32_t kind, QWidget* parent);
    CInportDlg(IDevice* device, int32_t kind, QWidget* parent);
    ~CInportDlg() override;

    // The file dialog, then BrowseTo with the chosen file.
    void OnBrowse();
    // Takes a workbook as the browse does once a file is chosen: its worksheets fill the
    // sheet list, none chosen.
    void BrowseTo(const QString& path);
    void OnSheetChanged();
    void OnKindChanged();
    void Query();
    void OnClear();
    // "导入": applies the records with the chosen kind; the dialog stays open.
    void accept() override;

    const std::vector<ImportRecord>& Records() const { return m_records; }
    int32_t SelectedKind() const;

    QLineEdit* FileEdit() const { return m_file; }
    QPushButton* BrowseButton() const { return m_browse; }
    QComboBox* SheetCombo() const { return m_sheets; }
    QComboBox* KindCombo() const { return m_kinds; }
    QLineEdit* NumberEdit() const { return m_numberColumn; }
    QLineEdit* NameEdit() const { return m_nameColumn; }
    QLineEdit* CoefficientEdit() const { return m_coefficientColumn; }
    QLabel* CoefficientLabel() const { return m_coefficientLabel; }
    CListCtrlEx* List() const { return m_list; }
    QPushButton* ClearButton() const { return m_clear; }
    QPushButton* RefreshButton() const { return m_refresh; }
    QPushButton* ImportButton() const { return m_import; }
    QPushButton* EndButton() const { return m_end; }

private:
    class TPreviewModel;

    CInportDlg(CVantrelDoc* document, IDevice* device, int32_t kind, QWidget* parent);
    void Apply(IDevice* device, int32_t kind);
    // The index of a column field: false (with the message for an illegal name) when the
    // name is rejected.
    bool ColumnOf(QLineEdit* field, uint32_t& index);

    CVantrelDoc* m_document;
    IDevice* m_device;
    int32_t m_kind;
    QString m_workbookPath;
    QString m_sheet;
    std::vector<ImportRecord> m_records;

    QLineEdit* m_file;
    QPushButton* m_browse;
    QComboBox* m_sheets;
    QComboBox* m_kinds;
    QLineEdit* m_numberColumn;
    QLineEdit* m_nameColumn;
    QLineEdit* m_coefficientColumn;
    QLabel* m_coefficientLabel;
    CListCtrlEx* m_list;
    TPreviewModel* m_model;
    QPushButton* m_clear;
    QPushButton* m_refresh;
    QPushButton* m_import;
    QPushButton* m_end;
};
