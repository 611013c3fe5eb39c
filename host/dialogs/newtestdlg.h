// The new-project dialog: the user names a project, picks the folder it goes into and
// the protocol plug-in (the "*.so" modules of the plug-in folder; the last choice is
// remembered). OK checks the entries, refuses a name that a project in the folder
// already has, and creates the project folder. GUI thread only.
#pragma once

#include "host/widgets/dialogex.h"

class QComboBox;
class QLineEdit;
class QPushButton;

class CNewTestDlg : public CDialogEx {
    Q_OBJECT
public:
    // pluginFolder and location end in "/".
    CNewTestDlg(QWidget* parent, const QString& caption, const QString& pluginFolder,
                const QString& location);

    // After OK: the plug-in's stored file name ("<protocol>.dll"), the project file's
    // name, the project folder (ends in "/") and the project file's path.
    QString PluginFileName() const;
    QString ProjectFileName() const;
    QString ProjectFolder() const;
    QString ProjectFilePath() const;

    QLineEdit* NameEdit() const { return m_nameEdit; }
    QLineEdit* LocationEdit() const { return m_locationEdit; }
    QComboBox* ProtocolCombo() const { return m_protocolCombo; }
    QPushButton* OkButton() const { return m_ok; }

    // Joins a folder and a name with exactly one "/".
    static QString JoinPath(const QString& folder, const QString& name);
    // Index of the remembered protocol among the items: an exact match ignoring case,
    // else the first item from the second on (wrapping to the first) that begins with
    // it ignoring case; -1 when none does or nothing is remembered.
    static int FindRemembered(const QStringList& items, const QString& remembered);

public slots:
    void accept() override;

private:
    void FillProtocols(const QString& pluginFolder);
    void Browse();
    void RefillControls();
    // The first failing check's message and field, or an empty message.
    std::pair<QString, QWidget*> Check() const;

    QLineEdit* m_nameEdit;
    QLineEdit* m_locationEdit;
    QComboBox* m_protocolCombo;
    QPushButton* m_ok;
    QString m_name;
    QString m_location;
    QString m_protocol;
};
