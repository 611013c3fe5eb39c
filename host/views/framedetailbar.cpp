// Frame detail tree and hex view (see framedetailbar.h). GUI thread only.
#include "host/views/framedetailbar.h"

#include "host/views/texts.h"
#include "host/widgets/hexdumpview.h"
#include "host/widgets/treectrlex.h"
#include "host/widgets/uitext.h"

#include "framework/interfaces.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>

namespace {

// Role that holds each tree item's IParam node pointer as an integer.
constexpr int kNodeRole = Qt::UserRole;

} // namespace

CFrameDetailBar::CFrameDetailBar(QWidget* parent) : CWorkSpaceBar(parent), m_tree(new CTreeCtrlEx(this))
{
    setFont(QApplication::font());
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { OnCurrentItemChanged(item); });
}

CFrameDetailBar::~CFrameDetailBar()
{
    // The current description is given back to its protocol before the bar is destroyed.
    Release();
}

void CFrameDetailBar::SetProtocol(IProtocol* protocol)
{
    // The old description belongs to the previous protocol, so it is released before the protocol
    // is switched.
    Release();
    m_protocol = protocol;
}

void CFrameDetailBar::Release()
{
    m_tree->DeleteAllItems();
    if (m_description)
        m_description->Release();
    m_description = nullptr;
}

IParam* CFrameDetailBar::ShowFrame(const CDataNode& frame)
{
    // Painting is suspended during the rebuild and re-enabled at the end on every path.
    m_tree->setUpdatesEnabled(false);
    // The tree items point into the previous description, so both are dropped before a new
    // analysis.
    Release();
    if (m_protocol) {
        // The plug-in receives the address of a local copy, not the caller's frame.
        CDataNode copy(frame);
        m_description = m_protocol->AnalyseFrame(kAnalyseDescribe, &copy);
        QTreeWidgetItem* top = nullptr;
        if (m_description) {
            // Insert builds the whole description recursively; its root becomes the first
            // top-level item.
            Insert(nullptr, m_description);
            top = m_tree->topLevelItem(0);
        } else {
            // Without a description, a single text item reports that the frame cannot be analysed,
            // and m_description stays null.
            top = new QTreeWidgetItem(m_tree, {Text(ViewTexts::kCannotAnalyse)});
        }
        if (top) {
            top->setExpanded(true);
            m_tree->scrollToItem(top);
        }
    }
    m_tree->setUpdatesEnabled(true);
    return m_description;
}

void CFrameDetailBar::Insert(QTreeWidgetItem* parent, IParam* node)
{
    const char* text = node->GetText();
    // The node's text is shown when it is non-empty, otherwise its name.
    const QString label = text && *text ? Text(text) : Text(node->GetName());
    auto* item = parent ? new QTreeWidgetItem(parent, {label}) : new QTreeWidgetItem(m_tree, {label});
    item->setData(0, kNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(node)));
    for (int32_t i = 0; i < node->GetChildCount(); ++i)
        Insert(item, node->GetChild(i));
    // Expansion follows the node's own flag and is applied after its children exist.
    if (node->IsExpanded())
        item->setExpanded(true);
}

IParam* CFrameDetailBar::NodeOf(const QTreeWidgetItem* item)
{
    return item ? reinterpret_cast<IParam*>(item->data(0, kNodeRole).value<quintptr>()) : nullptr;
}

void CFrameDetailBar::OnCurrentItemChanged(QTreeWidgetItem* item)
{
    IParam* node = NodeOf(item);
    // Items without a node, such as the "cannot analyse" item, announce no span.
    if (!node)
        return;
    int32_t offset = 0;
    int32_t length = 0;
    node->GetSpan(&offset, &length);
    // A zero length reaches SelectBytes, which then clears the hex selection.
    emit SpanSelected(offset, length);
}

void CFrameDetailBar::ExpandAll()
{
    ApplyToSelectionOrTree(CTreeCtrlEx::kExpand);
}

void CFrameDetailBar::CollapseAll()
{
    ApplyToSelectionOrTree(CTreeCtrlEx::kCollapse);
}

void CFrameDetailBar::ApplyToSelectionOrTree(int code)
{
    const auto expand = static_cast<CTreeCtrlEx::ExpandCode>(code);
    // With a current item only its subtree changes; otherwise every top-level subtree does.
    if (QTreeWidgetItem* item = m_tree->currentItem()) {
        m_tree->ExpandAll(item, expand);
        return;
    }
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
        m_tree->ExpandAll(m_tree->topLevelItem(i), expand);
}

void CFrameDetailBar::AdjustLayout()
{
    m_tree->setGeometry(rect());
}

void CFrameDetailBar::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    menu.addAction(Text(ViewTexts::kExpandAll), this, &CFrameDetailBar::ExpandAll);
    menu.addAction(Text(ViewTexts::kCollapseAll), this, &CFrameDetailBar::CollapseAll);
    menu.exec(event->globalPos());
}

CHexDetailBar::CHexDetailBar(QWidget* parent) : CWorkSpaceBar(parent), m_dump(new HexDumpView(this))
{
    setFont(QApplication::font());
    m_dump->setContextMenuPolicy(Qt::PreventContextMenu);
}

void CHexDetailBar::ShowFrame(const CDataNode& frame)
{
    // The bytes are copied into the byte array, so the dump does not keep pointing at the frame.
    m_dump->SetData(QByteArray(reinterpret_cast<const char*>(frame.GetData()), int(frame.GetLength())));
}

void CHexDetailBar::SelectBytes(int offset, int length)
{
    if (length == 0) {
        m_dump->ClearSelection();
        return;
    }
    // The end is inclusive: offset 4 with length 3 selects bytes 4, 5 and 6.
    m_dump->SetSelectRange(offset, offset + length - 1, true);
}

void CHexDetailBar::AdjustLayout()
{
    m_dump->setGeometry(rect());
}
