// The command editor (see cmdeditdlg.h). GUI thread only.
#include "host/dialogs/cmdeditdlg.h"

#include "framework/interfaces.h"
#include "host/dialogs/texts.h"
#include "host/widgets/hexdumpview.h"
#include "host/widgets/paramtreectrl.h"
#include "host/widgets/propgrid.h"
#include "host/widgets/uitext.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeView>

namespace {

constexpr int kNameColumnWidth = 150;
constexpr int kGridWidth = 300;
constexpr int kHexHeight = 140;
constexpr int kDialogWidth = 760;
constexpr int kDialogHeight = 540;

} // namespace

// Builds the layout, shows the hint row, wires the tree and the grid, then fills everything
// through Refresh.
CCmdEditDlg::CCmdEditDlg(ICmd* command, QWidget* parent)
    : CDialogEx(parent, Text(DialogTexts::kCmdEditCaption)), m_command(command), m_tree(new CParamTreeCtrl(this)),
      m_grid(new CPropListCtrl(true, this)), m_hex(new HexDumpView(this)),
      m_ok(new QPushButton(Text(DialogTexts::kOk), this)), m_cancel(new QPushButton(Text(DialogTexts::kCancel), this))
{
    // The tree stretches; the grid keeps its width at the right, the frame its height
    // at the bottom.
    auto* layout = new QGridLayout(this);
    layout->addWidget(m_tree, 0, 0);
    layout->addWidget(m_grid, 0, 1);
    layout->addWidget(m_hex, 1, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons, 2, 0, 1, 2);
    layout->setColumnStretch(0, 1);
    layout->setRowStretch(0, 1);
    m_grid->setFixedWidth(kGridWidth);
    m_hex->setFixedHeight(kHexHeight);
    resize(kDialogWidth, kDialogHeight);
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    m_grid->SetNameColumnWidth(kNameColumnWidth);
    auto hint = std::make_unique<CGridProp>(Text(DialogTexts::kCmdEditHint), true);
    hint->SetDescription(Text(DialogTexts::kCmdEditHintText));
    // Selected, so that the description area shows the hint.
    CGridProp* shown = m_grid->AddProperty(std::move(hint));
    m_grid->View()->setCurrentIndex(m_grid->IndexOf(shown));
    m_tree->setHeaderHidden(true);
    // A new current node, or none, rebuilds the grid and the frame marking in OnSelect.
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) { OnSelect(item); });
    // The grid reports a change after its editor has gone: the rebuild may drop the row.
    connect(m_grid, &CPropListCtrl::PropertyChanged, this, [this](CGridProp* prop) {
        // A null property leaves nothing to rebuild.
        if (prop)
            Refresh();
    }, Qt::QueuedConnection);
    Refresh();
}

CCmdEditDlg::~CCmdEditDlg()
{
    // Tree items and grid rows point into the description, so they go before it is released.
    m_tree->DeleteAllItems();
    m_grid->RemoveAll();
    ReleaseDescription();
}

void CCmdEditDlg::ReleaseDescription()
{
    // Releases at most once; the pointer is cleared so a second call does nothing.
    if (m_description)
        m_description->Release();
    m_description = nullptr;
}

void CCmdEditDlg::Refresh()
{
    m_tree->DeleteAllItems();
    ReleaseDescription();
    // The frame and the hex view are emptied first, so a null command leaves both blank.
    m_frame.clear();
    m_hex->SetData(m_frame);
    if (!m_command)
        return;
    m_description = m_command->Describe();
    // A null description leaves the tree empty; the frame is still encoded.
    if (m_description) {
        m_tree->InsertParam(m_description, nullptr, CParamTreeCtrl::kTextOrName);
        m_tree->expandAll();
        // Clearing the current item calls OnSelect with null, which empties the grid.
        m_tree->setCurrentItem(nullptr);
    }
    m_frame = Encode(m_command);
    m_hex->SetData(m_frame);
}

QByteArray CCmdEditDlg::Encode(ICmd* command)
{
    CDataNode frame;
    command->Encode(&frame);
    // The encoded bytes are copied into the returned array.
    return QByteArray(reinterpret_cast<const char*>(frame.GetData()), int(frame.GetLength()));
}

void CCmdEditDlg::OnSelect(QTreeWidgetItem* item)
{
    m_grid->RemoveAll();
    IParam* node = item ? CParamTreeCtrl::ParamOf(item) : nullptr;
    if (!node)
        return;
    // A node with a value gets an editor row built on its value, if Create yields one; a node
    // without a value shows only its name.
    if (node->HasValue()) {
        if (auto prop = CPropCtrl::Create(*node->GetValueRef(), QString::fromUtf8(node->GetName())))
            m_grid->AddProperty(std::move(prop));
    } else {
        m_grid->AddProperty(std::make_unique<CGridProp>(QString::fromUtf8(node->GetName()), true));
    }
    int32_t offset = 0;
    int32_t length = 0;
    // The marked range runs from the offset for length bytes: offset 4 and length 3 select bytes 4
    // to 6. The marking is cleared if the frame has fewer than 7 bytes.
    node->GetSpan(&offset, &length);
    // A span outside the frame, or an empty one, marks nothing.
    if (offset < 0 || length <= 0 || offset + length > m_frame.size())
        m_hex->ClearSelection();
    else
        m_hex->SetSelectRange(offset, offset + length - 1, true);
}
