// The "通道数据" page of a project: the frame list over one record page of the run's
// record file, with its toolbar (paging, copy, clear, auto scroll), a context menu and
// the panes of the frame's detail tree and hex view. While it shows the newest page it
// follows the frames the sink announces ("OnCommData", coalesced: the handler reads the
// counts afresh, at most once in kFollowIntervalMs, so that a fast link does not have the
// list laid out and painted for every few frames). GUI thread only.
#pragma once

#include "host/sink/sinkmessages.h"
#include "host/widgets/commands.h"
#include "host/widgets/listctrlex.h"

#include <QWidget>

#include <memory>

class CallBack;
class CFrameDetailBar;
class CFrameTools;
class CHexDetailBar;
class IProtocol;
class CSplitWindow;
class FrameListModel;
class QAction;
class QPrinter;
class QTimer;
struct PrintLayout;
class QToolBar;

// The list of the page: rows coloured by their record's flags, no alternating colours.
class CFrameListWnd : public CListCtrlEx {
    Q_OBJECT
public:
    // The time column is at least this wide, and wide enough for a whole time after its icon.
    static constexpr int kTimeColumnWidth = 180;
    static constexpr int kCellPadding = 16;
    static constexpr int kSummaryColumnWidth = 250;
    static constexpr int kDataColumnWidth = 500;

    explicit CFrameListWnd(QWidget* parent);

    FrameListModel* Model() const { return m_model; }
    // Lays out rows added since the last layout, so that the scroll bar is current.
    void SettleLayout() { executeDelayedItemsLayout(); }
    QColor RowBackground(int row, bool selected) const override;

private:
    FrameListModel* m_model;
};

// Its commands run from its toolbar, its context menu and, routed to the page, the main
// menu; they are enabled as the toolbar's buttons are.
class CFrameListBar : public QWidget, public ISinkListener, public CCommandTarget {
    Q_OBJECT
public:
    static constexpr int kPrintPoints = 10;
    static constexpr int kFollowIntervalMs = 40;

    explicit CFrameListBar(QWidget* parent);
    ~CFrameListBar() override;

    // Binds the page to the document's sink (listening for "OnCommData") and protocol
    // (describing frames) and shows the newest page; Detach lets both go and gives back
    // the description shown.
    void Attach(CallBack* sink, IProtocol* protocol);
    void Detach();

    CFrameListWnd* List() const { return m_list; }
    QToolBar* ToolBar() const { return m_toolbar; }
    CSplitWindow* Splitter() const { return m_split; }
    CFrameDetailBar* DetailBar() const { return m_detail; }
    CFrameTools* Tools() const { return m_tools; }
    CHexDetailBar* HexBar() const { return m_hex; }
    int CurrentPage() const;
    bool Following() const { return m_follow; }
    bool AutoScroll() const { return m_autoScroll; }

    // Shows a page of the store; nothing for the page shown or one outside the store.
    void ShowPage(int page);
    // Selects, focuses and reveals one row; nothing for a row beyond the list.
    void SelectItem(int index);
    // "全选": shows the first row and selects every row of the page.
    void SelectAll();
    // Empties the record store and the list; follows again from page 0.
    void OnClearFrames();
    void SetAutoScroll(bool on);
    // The text the copy command puts on the clipboard for the selected rows.
    QString SelectionText() const;
    void CopySelection();

    QAction* CopyAction() const { return m_copy; }
    QAction* SelectAllAction() const { return m_selectAll; }
    QAction* FirstAction() const { return m_first; }
    QAction* PreviousAction() const { return m_previous; }
    QAction* NextAction() const { return m_next; }
    QAction* LastAction() const { return m_last; }
    QAction* ClearAction() const { return m_clear; }
    QAction* AutoScrollAction() const { return m_autoScrollAction; }
    QAction* PrintAction() const { return m_print; }
    QAction* PrintDirectAction() const { return m_printDirect; }
    QAction* PreviewAction() const { return m_preview; }

    // Printing of the page shown: through the print dialog, directly to the printer set
    // up (a message when there is none), or as a preview, all on the application's one
    // printer.
    void Print();
    void PrintDirect();
    void Preview();
    static QPrinter* Printer();
    // The layout of the page shown for a device, and the job on a printer that is set
    // up (its page range chosen).
    PrintLayout Layout(QPrinter* printer);
    void PrintTo(QPrinter* printer);
    // The font of printed pages: "Courier New" at 10 points, any typewriter face.
    static QFont PrintFont();

    void OnSinkMessage(uint32_t message, CallBack* sink) override;
    // Enables the commands for the page shown and the selection.
    void UpdateActions();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildActions();
    void RegisterCommands();
    void FollowFrames();
    void FitDataColumn();
    // Shows the current row's frame in the detail panes when the row is selected too.
    void ShowSelectedFrame();

    QToolBar* m_toolbar;
    CFrameListWnd* m_list;
    CSplitWindow* m_split;
    CFrameDetailBar* m_detail;
    CHexDetailBar* m_hex;
    CFrameTools* m_tools = nullptr;
    CallBack* m_sink = nullptr;
    bool m_follow = true;
    bool m_autoScroll = true;
    // The row of the page whose frame the detail panes show, or -1.
    int m_shownRow = -1;
    QAction* m_copy = nullptr;
    QAction* m_selectAll = nullptr;
    QAction* m_first = nullptr;
    QAction* m_previous = nullptr;
    QAction* m_next = nullptr;
    QAction* m_last = nullptr;
    QAction* m_clear = nullptr;
    QAction* m_autoScrollAction = nullptr;
    QAction* m_print = nullptr;
    QAction* m_printDirect = nullptr;
    QAction* m_preview = nullptr;
    QTimer* m_followTimer;
};
