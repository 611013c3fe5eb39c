// The project view: a splitter with the explorer pane "测试资源管理器" on the left and
// the tab window of the project's pages (tabs at the bottom) on the right; the second
// pane's title follows the active tab. Once the project's plug-in is loaded the view
// binds its pages to the document's sink; it serves the two status panes and the
// clearing commands. GUI thread only.
#pragma once

#include "host/widgets/commands.h"

#include <QTabWidget>
#include <QWidget>

#include <cstdint>

class CVantrelDoc;
class CEventInfoWnd;
class CExplorerBar;
class CFrameListBar;
class CInfoWndBar;
class COutputWnd;
class CSplitWindow;
class CTimeVal;
class IDevice;

// The tab window of the project view: a newly active tab gets the keyboard focus and
// its label is announced to the view.
class CInfoTabWnd : public QTabWidget {
    Q_OBJECT
public:
    explicit CInfoTabWnd(QWidget* parent);
};

class CVantrelView : public QWidget, public CCommandTarget {
    Q_OBJECT
public:
    explicit CVantrelView(QWidget* parent);

    // The status panes' texts for byte counters and pages.
    static QString ErrorRateText(uint64_t sendBytes, uint64_t sendErrors, uint64_t receiveBytes,
                                 uint64_t receiveErrors);
    static QString PageText(long page, int count);
    // What the page pane adds while frames of the run were not stored; empty for none.
    static QString NotStoredText(uint64_t frames);

    CSplitWindow* Splitter() const { return m_splitter; }
    CInfoTabWnd* Tabs() const { return m_tabs; }
    COutputWnd* Output() const { return m_output; }
    CFrameListBar* FrameList() const { return m_frames; }
    // The point page of a kind (1 telemetry, 2 telesignal, 3 telecontrol), or null.
    CInfoWndBar* InfoPage(int32_t kind) const;
    CEventInfoWnd* Events() const { return m_events; }
    CExplorerBar* Explorer() const { return m_explorer; }
    // Shows one device alone in the three point windows (the explorer's device choice).
    void UpdateDevice(IDevice* device);

    // The activation state last handled; true when it changed.
    bool RecordActivation(bool active);

    // Binds the pages to a loaded document and its sink; DetachDocument lets them go
    // (before the document unloads its plug-in).
    void AttachDocument(CVantrelDoc* doc);
    void DetachDocument();
    CVantrelDoc* Document() const { return m_doc; }

    // Shows the frame nearest the time within the tolerance (ms); false when none.
    bool LocateFrame(const CTimeVal& time, int32_t tolerance);
    // Shows the frame nearest an event's time, with the tolerance of the project's kind.
    bool ShowFrameAt(const CTimeVal& time);
    // "转到页" from the page status pane: shows the page chosen.
    void GoToPage();

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    // Lets go of everything the pages hold of the document's sink and protocol object.
    void ReleaseDocumentObjects();
    void OnTabChanged(int index);
    void RegisterCommands();
    void ClearOutputs();
    void ClearEvents();

    CInfoTabWnd* m_tabs;
    CFrameListBar* m_frames;
    COutputWnd* m_output;
    CInfoWndBar* m_infoPages[3];
    CEventInfoWnd* m_events;
    CExplorerBar* m_explorer;
    CSplitWindow* m_splitter;
    bool m_active = false;
    CVantrelDoc* m_doc = nullptr;
};
