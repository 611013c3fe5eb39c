// The frame list's tools: the modeless filter and find dialogs (created hidden with the
// page, shown by their commands, hidden while the project window is inactive) and the
// import, export and playback commands, which run only while the protocol is stopped;
// and the manual frame sender, offered in master and slave projects.
// GUI thread only.
#pragma once

#include <QObject>

class CallBack;
class CFrameFilterDlg;
class CFrameFindDlg;
class CFrameListBar;
class CVantrelDoc;
class IProtocol;
class QAction;
class QDialog;

class CFrameTools : public QObject {
    Q_OBJECT
public:
    explicit CFrameTools(CFrameListBar* bar);
    ~CFrameTools() override;

    void Attach(CallBack* sink, IProtocol* protocol);
    // Lets go of the sink and of the filters the protocol made.
    void Detach();
    // Hides both dialogs, or shows again those whose open flag is set.
    void ShowToolDialogs(bool show);

    void ShowFilter();
    void ShowFind();
    void RunImport();
    void RunExport();
    void RunPlayback();
    // Opens the manual frame sender for the page's document.
    void ShowManualSender();

    CFrameFilterDlg* FilterDlg() const { return m_filter; }
    CFrameFindDlg* FindDlg() const { return m_find; }
    QAction* FilterAction() const { return m_filterAction; }
    QAction* FindAction() const { return m_findAction; }
    QAction* ImportAction() const { return m_importAction; }
    QAction* ExportAction() const { return m_exportAction; }
    QAction* PlaybackAction() const { return m_playbackAction; }
    QAction* SendManualAction() const { return m_sendManualAction; }

private:
    // True while stopped; otherwise tells the user to stop first.
    bool Stopped();
    void Place(QDialog* dialog);

    CFrameListBar* m_bar;
    CallBack* m_sink = nullptr;
    IProtocol* m_protocol = nullptr;
    CFrameFilterDlg* m_filter;
    CFrameFindDlg* m_find;
    QAction* m_filterAction;
    QAction* m_findAction;
    QAction* m_importAction;
    QAction* m_exportAction;
    QAction* m_playbackAction;
    QAction* m_sendManualAction;
    CVantrelDoc* m_doc = nullptr;
};
