// "导出点表": writes the points of one kind of every device of a project into an ".xlsx"
// workbook, the folder, the file name and ".xlsx", asking before it replaces a file. A
// file that cannot be written shows the writer's reason and the dialog stays open. GUI
// thread only.
#pragma once

#include "host/widgets/dialogex.h"

class CVantrelDoc;
class QComboBox;
class QLineEdit;
class QPushButton;

class CExportDlg : public CDialogEx {
    Q_OBJECT
public:
    // folder: the folder shown at start (the default project folder).
    CExportDlg(CVantrelDoc* document, const QString& folder, QWidget* parent);

    void OnBrowse();
    // "确定": writes the workbook and closes, or stays open.
    void accept() override;

    // The file the dialog writes: folder, file name and ".xlsx".
    QString FilePath() const;

    QLineEdit* FileNameEdit() const { return m_name; }
    QLineEdit* FolderEdit() const { return m_folder; }
    QPushButton* BrowseButton() const { return m_browse; }
    QComboBox* KindCombo() const { return m_kinds; }
    QComboBox* ExtensionCombo() const { return m_extension; }
    QPushButton* OkButton() const { return m_ok; }

private:
    CVantrelDoc* m_document;
    QLineEdit* m_name;
    QLineEdit* m_folder;
    QPushButton* m_browse;
    QComboBox* m_kinds;
    QComboBox* m_extension;
    QPushButton* m_ok;
};
