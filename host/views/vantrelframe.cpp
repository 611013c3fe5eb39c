// Project window (see vantrelframe.h). GUI thread only.
#include "host/views/vantrelframe.h"

#include "host/app/vantreldoc.h"
#include "host/views/framelistbar.h"
#include "host/views/infownd.h"
#include "host/views/texts.h"
#include "host/views/vantrelview.h"
#include "host/widgets/icons.h"
#include "host/widgets/messagebox.h"
#include "host/widgets/uitext.h"

#include <QVBoxLayout>

namespace {

// The document's commands that the project window runs itself.
constexpr DocCommand kRunCommands[] = {kCmdStart, kCmdPause, kCmdStop, kCmdClearNames, kCmdCopyPath,
                                       kCmdOpenFolder};

} // namespace

// The view fills the frame through a margin-free layout. The document's two callbacks tie title
// refreshes to TabChanged and plug-in loading to Attach. Each run command gets a handler that
// forwards to the document and an update handler that asks the document whether it is enabled.
CVantrelFrame::CVantrelFrame(QWidget* parent)
    : CMDIChildFrame(parent), m_doc(std::make_unique<CVantrelDoc>()), m_view(new CVantrelView(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    m_doc->m_refreshTitles = [this] { emit TabChanged(); };
    m_doc->m_attachViews = [this](CVantrelDoc* doc) { Attach(doc); };
    for (DocCommand command : kRunCommands) {
        OnCommand(command, [this, command] { m_doc->RunCommand(command); });
        OnUpdateCommand(command, [this, command](CCmdUI& ui) { ui.Enable(m_doc->IsCommandEnabled(command)); });
    }
}

CVantrelFrame::~CVantrelFrame()
{
    // The windows let go of the sink before the document stops and releases the plug-in.
    m_view->DetachDocument();
    // The title callback is dropped before UnloadProtocol, so the document no longer holds a
    // lambda that emits TabChanged on this frame while it is being destroyed.
    m_attached = nullptr;
    m_doc->m_refreshTitles = nullptr;
    m_doc->UnloadProtocol();
    m_doc.reset();
}

QString CVantrelFrame::TabText() const
{
    const QString title = QString::fromStdString(m_doc->GetTitle());
    // Example: title "a" with 2 modifications gives "a*"; a count of 0 gives the bare title.
    return m_doc->GetModifiedCount() != 0 ? title + QLatin1Char('*') : title;
}

QIcon CVantrelFrame::TabIcon() const
{
    // Before Attach there is no loaded document to ask, so the icon of kind 0 is used.
    return Icons::ProjectKind(m_attached ? m_attached->GetProtocolKind() : 0);
}

std::optional<QString> CVantrelFrame::TabToolTip() const
{
    // No tooltip until the plug-in is loaded.
    if (!m_attached)
        return std::nullopt;
    return ToolTipText(QString::fromStdString(m_attached->GetPathName()),
                       QString::fromStdString(m_attached->GetDllName()), m_attached->GetProtocolKind(),
                       QString::fromStdString(m_attached->GetStorageFolder()));
}

QString CVantrelFrame::ToolTipText(const QString& path, const QString& plugin, int kind, const QString& storage)
{
    static const char* const kKinds[] = {ViewTexts::kKindMaster, ViewTexts::kKindSlave, ViewTexts::kKindMonitor};
    // Kind 2 picks kKinds[1]; kinds outside 1..3, such as 0 or 4, keep the kind line's label with
    // no text after it.
    const QString kindText = kind >= 1 && kind <= 3 ? Text(kKinds[kind - 1]) : QString();
    return QStringList({Text(ViewTexts::kTipLocation) + path, Text(ViewTexts::kTipProtocol) + plugin,
                        Text(ViewTexts::kTipKind) + kindText, Text(ViewTexts::kTipStorage) + storage})
        .join(QLatin1Char('\n'));
}

void CVantrelFrame::OnMdiActivate(bool active)
{
    m_view->RecordActivation(active);
}

bool CVantrelFrame::SaveModified()
{
    return m_doc->SaveModified();
}

bool CVantrelFrame::QueryClose()
{
    if (m_attached) {
        // Only a loaded project asks. Any answer but Yes keeps the window open, and a Yes still
        // goes through the save prompt.
        const auto answer = MessageBox::Show(Text(ViewTexts::kAskClose), QMessageBox::Yes | QMessageBox::No,
                                             QMessageBox::Question, QString::fromStdString(m_attached->GetTitle()));
        if (answer != QMessageBox::Yes)
            return false;
    }
    return SaveModified();
}

bool CVantrelFrame::RouteOwnCommand(int id, CCmdUI* ui)
{
    // The view's chain gets the first chance; the frame's own table, holding the run commands,
    // takes what the view leaves.
    return m_view->RouteCommand(id, ui) || HandleOwnCommand(id, ui);
}

void CVantrelFrame::Attach(CVantrelDoc* doc)
{
    m_attached = doc;
    m_view->AttachDocument(doc);
    // The pages with commands of their own: the main menu's commands reach the one with
    // the focus. (The explorer, event and output lists take their commands from their
    // own context menus only.)
    if (!m_pagesRouted) {
        // The flag keeps the pages from being routed twice if a plug-in is attached again to the
        // same frame.
        m_pagesRouted = true;
        AddRoutedWindow(m_view->FrameList(), m_view->FrameList());
        for (int32_t kind : {kInfoYc, kInfoYx, kInfoYk}) {
            CInfoWnd* window = m_view->InfoPage(kind)->Window();
            AddRoutedWindow(window, window);
        }
    }
    // Tab text, icon and tooltip all read m_attached, so the tab refreshes now.
    emit TabChanged();
}
