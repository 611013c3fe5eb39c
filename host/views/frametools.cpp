/*
 * Gives the frame list page its modeless filter and find dialogs and its import, export, playback
 * and manual-send commands. The constructor parents both dialogs to the bar, lets each jump to a
 * record by showing that record's page and then its row, and ties every action to one member
 * method. Attach hands the sink and protocol to the dialogs and finds the document by walking up
 * the bar's parent widgets; Detach undoes this and also runs from the destructor. The import,
 * export and playback commands pass through Stopped first, so they open only while an attached
 * protocol is stopped.
 */
#include "host/views/frametools.h"

#include <QAction>
#include <QFileInfo>
#include <QStyle>

#include "framework/interfaces.h"
#include "host/app/vantreldoc.h"
#include "host/dialogs/commdatadlg.h"
#include "host/dialogs/framefilterdlg.h"
#include "host/dialogs/framedlgtexts.h"
#include "host/dialogs/framefinddlg.h"
#include "host/sink/callback.h"
#include "host/views/framelistbar.h"
#include "host/views/inputdlg.h"
#include "host/views/vantrelview.h"
#include "host/widgets/messagebox.h"

namespace {

// Pixels kept between an opened tool dialog and the right and top edges of the window's frame.
constexpr int kDialogInset = 100;

} // namespace

CFrameTools::CFrameTools(CFrameListBar* bar)
    : QObject(bar)
    , m_bar(bar)
    , m_filter(new CFrameFilterDlg(bar))
    , m_find(new CFrameFindDlg(bar))
{
    // The page must be shown before the row is selected: SelectItem does nothing for a row beyond
    // the list, so selecting first would miss the record or hit a row of the wrong page.
    const auto show = [bar](int page, int index) {
        bar->ShowPage(page);
        bar->SelectItem(index);
    };
    m_filter->SetShowRecord(show);
    m_find->SetShowRecord(show);
    const auto make = [this](QStyle::StandardPixmap icon, const char* text, void (CFrameTools::*run)()) {
        auto* action = new QAction(m_bar->style()->standardIcon(icon), QString::fromUtf8(text), this);
        connect(action, &QAction::triggered, this, run);
        return action;
    };
    m_filterAction = make(QStyle::SP_FileDialogListView, FrameDlgText::kToolFilter, &CFrameTools::ShowFilter);
    m_findAction = make(QStyle::SP_FileDialogContentsView, FrameDlgText::kToolFind, &CFrameTools::ShowFind);
    m_importAction = make(QStyle::SP_DialogOpenButton, FrameDlgText::kToolImport, &CFrameTools::RunImport);
    m_exportAction = make(QStyle::SP_DialogSaveButton, FrameDlgText::kToolExport, &CFrameTools::RunExport);
    m_playbackAction = make(QStyle::SP_MediaPlay, FrameDlgText::kToolPlayback, &CFrameTools::RunPlayback);
    m_sendManualAction =
        make(QStyle::SP_ArrowUp, FrameDlgText::kToolSendManual, &CFrameTools::ShowManualSender);
    // Stays disabled until Attach finds a document that has a protocol and is not a monitor
    // project.
    m_sendManualAction->setEnabled(false);
}

CFrameTools::~CFrameTools()
{
    Detach();
}

void CFrameTools::Attach(CallBack* sink, IProtocol* protocol)
{
    m_sink = sink;
    m_protocol = protocol;
    m_filter->SetDocument(sink, protocol);
    m_find->SetDocument(sink);
    m_doc = nullptr;
    // Takes the first CVantrelView found going up from the bar; if there is none, m_doc stays null
    // and the sender stays off.
    for (QWidget* widget = m_bar; widget != nullptr && m_doc == nullptr; widget = widget->parentWidget())
        if (auto* view = qobject_cast<CVantrelView*>(widget))
            m_doc = view->Document();
    m_sendManualAction->setEnabled(m_doc != nullptr && protocol != nullptr
                                   && m_doc->GetProtocolKind() != kProtocolMonitor);
}

void CFrameTools::Detach()
{
    m_filter->SetDocument(nullptr, nullptr);
    m_find->SetDocument(nullptr);
    // The sender must not outlive the protocol object it sends through.
    CInputDlg::Release(m_doc);
    m_doc = nullptr;
    m_sendManualAction->setEnabled(false);
    m_sink = nullptr;
    m_protocol = nullptr;
}

void CFrameTools::ShowToolDialogs(bool show)
{
    for (QDialog* dialog : {static_cast<QDialog*>(m_filter), static_cast<QDialog*>(m_find)}) {
        // Each dialog's open flag, not its visibility, decides whether it comes back, so hiding
        // both while the window is inactive keeps which of them were open.
        const bool open = dialog == m_filter ? m_filter->IsOpenFlag() : m_find->IsOpenFlag();
        dialog->setVisible(show && open);
    }
}

void CFrameTools::Place(QDialog* dialog)
{
    // A dialog already on screen stays where it is; only one being opened is placed.
    if (dialog->isVisible())
        return;
    const QRect frame = m_bar->window()->frameGeometry();
    // Places the dialog near the window's top right corner: a frame with right edge 1200 and top
    // 50 and a dialog 300 wide gives x = 1200 - 100 - 300 = 800 and y = 150.
    dialog->move(frame.right() - kDialogInset - dialog->width(), frame.top() + kDialogInset);
}

void CFrameTools::ShowFilter()
{
    Place(m_filter);
    m_filter->SetOpenFlag(true);
    m_filter->show();
    m_filter->raise();
}

void CFrameTools::ShowFind()
{
    Place(m_find);
    m_find->SetOpenFlag(true);
    m_find->show();
    m_find->raise();
}

bool CFrameTools::Stopped()
{
    // With no sink or protocol attached the command does nothing and no message is shown.
    if (m_protocol == nullptr || m_sink == nullptr)
        return false;
    if (m_protocol->GetState() == kStateStopped)
        return true;
    MessageBox::Show(QString::fromUtf8(FrameDlgText::kToolStopFirst));
    return false;
}

void CFrameTools::RunImport()
{
    if (!Stopped())
        return;
    CCommDataInportDlg dialog(m_sink, m_protocol, m_bar);
    dialog.exec();
}

void CFrameTools::RunExport()
{
    if (!Stopped())
        return;
    CCommDataExportDlg dialog(m_sink, m_bar);
    dialog.exec();
}

void CFrameTools::RunPlayback()
{
    if (!Stopped())
        return;
    // Playback starts in the folder that holds the current record file.
    const QString folder = QFileInfo(QString::fromStdString(m_sink->GetRecordFilePath())).absolutePath();
    CHistoryFilmDlg dialog(m_sink, m_protocol, folder, m_bar);
    dialog.exec();
}

void CFrameTools::ShowManualSender()
{
    // Repeats the action's enabled state, so a call routed here without a document, or for a
    // monitor project, opens nothing.
    if (m_sendManualAction->isEnabled())
        CInputDlg::Show(m_doc, m_bar->window());
}
