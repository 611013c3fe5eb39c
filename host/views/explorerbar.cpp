// The explorer pane (see explorerbar.h). GUI thread only.
#include "host/views/explorerbar.h"

#include "framework/interfaces.h"
#include "host/app/vantreldoc.h"
#include "host/dialogs/cmdparamdlg.h"
#include "host/dialogs/devsetdlg.h"
#include "host/sink/callback.h"
#include "host/views/texts.h"
#include "host/views/vantrelview.h"
#include "host/widgets/treectrlex.h"
#include "host/widgets/uitext.h"

#include <QMenu>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Item data roles, both read from column 0: kDeviceRole holds a device pointer stored as an
// integer, kStatisticsRole holds a StatisticsItem value.
enum ItemRole { kDeviceRole = Qt::UserRole, kStatisticsRole };
// Indexes into the pixmap table of AddItem, in the same order, so a new icon needs an entry at the
// same position there.
enum Icon { kFolderIcon, kDeviceIcon, kAddIcon, kChartIcon };

} // namespace

// The three roots are created before the fill calls because each fill empties and refills its own
// root's children; m_doc is still null here, so the device branch holds only its "添加..." item
// until SetDocument binds a project.
CExplorerBar::CExplorerBar(CVantrelView* view, QWidget* parent)
    : QWidget(parent), m_view(view), m_tree(new CTreeCtrlEx(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tree);
    setFocusProxy(m_tree);
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_devices = AddItem(nullptr, ViewTexts::kDevicesRoot, kFolderIcon);
    m_plan = AddItem(nullptr, ViewTexts::kPlanRoot, kFolderIcon);
    m_statistics = AddItem(nullptr, ViewTexts::kStatisticsRoot, kFolderIcon);
    FillDevices();
    FillTestPlan();
    FillStatistics();
    // The dialogs a click opens may refill the branch under the clicked item: they run
    // once the tree's own handling of the click has returned.
    connect(m_tree, &QTreeWidget::itemClicked, this,
            [this] { OnClicked(m_tree->currentItem()); }, Qt::QueuedConnection);
    // Double clicks are queued like single clicks, so the edit dialog opens only after the tree
    // has finished handling the click.
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this] { OpenSelected(); }, Qt::QueuedConnection);
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, [this] { OnSelectionChanged(); });
    connect(m_tree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& position) { ShowContextMenu(position); });
}

CExplorerBar::~CExplorerBar()
{
    // Takes the bar off the current sink's listener list before the bar goes away.
    SetDocument(nullptr);
}

void CExplorerBar::SetDocument(CVantrelDoc* doc)
{
    // The old sink's registration is removed before the pointer is replaced; a document without a
    // sink registers nothing.
    if (m_doc && m_doc->GetCallBack())
        m_doc->GetCallBack()->RemoveListener(this);
    m_doc = doc;
    if (m_doc && m_doc->GetCallBack()) {
        // Only configuration and test-case changes are listened for; OnSinkMessage turns them into
        // FillDevices and FillTestPlan.
        m_doc->GetCallBack()->AddListener(kMsgConfigChg, this);
        m_doc->GetCallBack()->AddListener(kMsgCaseChg, this);
    }
    // Runs even for a null document, which leaves the device branch with only its add item.
    FillDevices();
}

QTreeWidgetItem* CExplorerBar::AddItem(QTreeWidgetItem* parent, const char* text, int icon)
{
    static const QStyle::StandardPixmap kIcons[] = {QStyle::SP_DirIcon, QStyle::SP_ComputerIcon,
                                                     QStyle::SP_FileDialogNewFolder,
                                                     QStyle::SP_FileDialogDetailedView};
    auto* item = new QTreeWidgetItem(QStringList{Text(text)});
    // icon is used as an index into kIcons without a check, so it must be one of the Icon values.
    item->setIcon(0, style()->standardIcon(kIcons[icon]));
    if (parent)
        parent->addChild(item);
    else
        m_tree->addTopLevelItem(item);
    return item;
}

void CExplorerBar::AddAddItem(QTreeWidgetItem* parent)
{
    // The add item carries no kDeviceRole data, so DeviceOf returns null for it; OnClicked relies
    // on that to tell it from a device item.
    QTreeWidgetItem* item = AddItem(parent, ViewTexts::kAddItem, kAddIcon);
    QFont bold = m_tree->font();
    bold.setBold(true);
    item->setFont(0, bold);
    m_tree->GetCustomItemParam(item).cursor = QCursor(Qt::PointingHandCursor);
    // The parent is expanded so the add item is visible after every refill.
    parent->setExpanded(true);
}

void CExplorerBar::FillDevices()
{
    // Old children are deleted first, so a refill never shows a device twice.
    m_tree->DeleteChildren(m_devices);
    IProtocol* protocol = m_doc ? m_doc->GetProtocol() : nullptr;
    // The device count is read again on each pass; a null device gets no item, and the add item is
    // always appended last.
    for (int32_t i = 0; protocol && i < protocol->GetDeviceCount(); ++i) {
        IDevice* device = protocol->GetDevice(i);
        if (!device)
            continue;
        // The item only borrows the device pointer; the branch is rebuilt on each configuration
        // change so items follow the protocol's device list.
        AddItem(m_devices, device->GetName(), kDeviceIcon)
            ->setData(0, kDeviceRole, QVariant::fromValue(reinterpret_cast<quintptr>(device)));
    }
    AddAddItem(m_devices);
}

void CExplorerBar::FillTestPlan()
{
    m_tree->DeleteChildren(m_plan);
    AddAddItem(m_plan);
}

void CExplorerBar::FillStatistics()
{
    m_tree->DeleteChildren(m_statistics);
    const char* const kItems[] = {ViewTexts::kStatChannel, ViewTexts::kStatTelesignal,
                                  ViewTexts::kStatTelemetry, ViewTexts::kStatTelecontrol};
    // Data runs upward from kStatChannel in the order of kItems: channel 1, telesignal 2,
    // telemetry 3, telecontrol 4, matching the StatisticsItem enum.
    int data = kStatChannel;
    for (const char* text : kItems)
        AddItem(m_statistics, text, kChartIcon)->setData(0, kStatisticsRole, data++);
    m_statistics->setExpanded(true);
}

IDevice* CExplorerBar::DeviceOf(const QTreeWidgetItem* item)
{
    return item ? reinterpret_cast<IDevice*>(item->data(0, kDeviceRole).value<quintptr>()) : nullptr;
}

IDevice* CExplorerBar::SelectedDevice() const
{
    QTreeWidgetItem* item = m_tree->currentItem();
    // A current item outside the device branch yields null, so roots and statistics items never
    // count as devices.
    return item && CTreeCtrlEx::IsDescendant(item, m_devices) ? DeviceOf(item) : nullptr;
}

void CExplorerBar::OnClicked(QTreeWidgetItem* item)
{
    // Under the device branch, an item without a device is the add item; clicking it opens the
    // add-devices dialog, but only with a document bound.
    if (item && m_doc && CTreeCtrlEx::IsDescendant(item, m_devices) && !DeviceOf(item))
        CDevSetDlg::AddDevices(m_doc, this);
}

void CExplorerBar::OnSelectionChanged()
{
    // Only a device selection updates the view; selecting any other item leaves the view's device
    // as it was.
    if (IDevice* device = SelectedDevice(); device && m_view)
        m_view->UpdateDevice(device);
}

void CExplorerBar::OpenSelected()
{
    QTreeWidgetItem* item = m_tree->currentItem();
    if (!item || !m_doc)
        return;
    if (IDevice* device = SelectedDevice()) {
        // The editor is parented to the view when there is one, otherwise to the bar.
        CDevSetDlg::EditDevice(m_doc, device, m_view ? static_cast<QWidget*>(m_view) : this);
        return;
    }
    if (CTreeCtrlEx::IsDescendant(item, m_statistics) && m_openStatistics)
        m_openStatistics(item->data(0, kStatisticsRole).toInt(), m_doc, this);
}

void CExplorerBar::DeleteSelected()
{
    IDevice* device = SelectedDevice();
    IProtocol* protocol = m_doc ? m_doc->GetProtocol() : nullptr;
    if (device && protocol)
        protocol->RemoveDevice(device);
}

QMenu* CExplorerBar::CreateContextMenu(QTreeWidgetItem* item)
{
    // Only device items get a menu; roots, add items and the other branches get null, and
    // ShowContextMenu then shows nothing.
    if (!item || !CTreeCtrlEx::IsDescendant(item, m_devices) || !DeviceOf(item))
        return nullptr;
    auto* menu = new QMenu(Text(ViewTexts::kMenuTree), this);
    connect(menu->addAction(Text(ViewTexts::kMenuDelete)), &QAction::triggered, this,
            [this] { DeleteSelected(); });
    menu->addAction(Text(ViewTexts::kMenuRename));
    menu->addSeparator();
    connect(menu->addAction(Text(ViewTexts::kMenuOpen)), &QAction::triggered, this, [this] { OpenSelected(); });
    IProtocol* protocol = m_doc ? m_doc->GetProtocol() : nullptr;
    QMenu* commands = nullptr;
    // Command indexes are probed from 0 until GetCmdName returns null; with names at 0 and 1 and
    // null at 2, the submenu gets two actions, and it is created only when at least one name
    // exists.
    for (uint32_t i = 0; protocol; ++i) {
        const char* name = protocol->GetCmdName(i, nullptr);
        if (!name)
            break;
        if (!commands)
            commands = new QMenu(Text(ViewTexts::kMenuImmediate), menu);
        QAction* action = commands->addAction(QString::fromUtf8(name));
        action->setData(int(i));
        // Each action captures its own index, which RunImmediateCmd checks against the protocol
        // again when triggered.
        connect(action, &QAction::triggered, this, [this, i] { RunImmediateCmd(int(i)); });
    }
    if (commands)
        menu->addMenu(commands);
    return menu;
}

void CExplorerBar::ShowContextMenu(const QPoint& position)
{
    QTreeWidgetItem* item = m_tree->itemAt(position);
    if (!item)
        return;
    // The clicked item is made current first because the menu's actions act on the selected item,
    // not the clicked one.
    m_tree->setCurrentItem(item);
    if (QMenu* menu = CreateContextMenu(item)) {
        // CreateContextMenu leaves ownership to the caller; deleting on close frees the menu,
        // since popup returns at once.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_tree->viewport()->mapToGlobal(position));
    }
}

void CExplorerBar::RunImmediateCmd(int index)
{
    IProtocol* protocol = m_doc ? m_doc->GetProtocol() : nullptr;
    if (!protocol || index < 0)
        return;
    IParam* tree = nullptr;
    // This second call fetches the command's parameter tree; a null name means the index no longer
    // names a command.
    if (!protocol->GetCmdName(uint32_t(index), &tree))
        return;
    IDevice* device = SelectedDevice();
    // A command without parameters runs at once, but only with a device selected.
    if (!tree) {
        if (device)
            protocol->ExecCmd(uint32_t(index), device, nullptr);
        return;
    }
    if (device) {
        // The grid binds into the tree: the dialog goes before the tree is released.
        bool run = false;
        {
            CCmdParamDlg dialog(tree, this);
            run = dialog.exec() == QDialog::Accepted;
        }
        if (run)
            protocol->ExecCmd(uint32_t(index), device, tree);
    }
    // The parameter tree is released on every path that received one, including no selected device
    // and a cancelled dialog.
    tree->Release();
}

void CExplorerBar::OnSinkMessage(uint32_t message, CallBack*)
{
    // The sink argument is not checked: the bar registers only with its document's sink.
    if (message == kMsgConfigChg)
        FillDevices();
    else if (message == kMsgCaseChg)
        FillTestPlan();
}
