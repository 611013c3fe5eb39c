// The explorer pane of a project view: one tree of the project's test resources.
// "测试终端" lists the protocol object's devices and ends in "添加..." (a click adds
// devices in "终端定义"); a device is selected to show it alone in the point windows,
// opened (double click or "打开[&S]...") to edit it, deleted, or given one of the
// plug-in's immediate commands from its context menu. "测试计划" holds an inert
// "添加..."; "统计" the four statistics items, opened through the statistics opener.
// The device branch is refilled on every "OnConfigChg" of the document's sink.
// GUI thread only.
#pragma once

#include "host/sink/sinkmessages.h"

#include <QWidget>

#include <functional>

class CTreeCtrlEx;
class CVantrelDoc;
class CVantrelView;
class IDevice;
class QMenu;
class QTreeWidgetItem;

class CExplorerBar : public QWidget, public ISinkListener {
    Q_OBJECT
public:
    // The item data of the statistics items.
    enum StatisticsItem { kStatChannel = 1, kStatTelesignal, kStatTelemetry, kStatTelecontrol };
    // Opens the dialog of a statistics item for the document, with the bar as parent.
    using TStatisticsOpener = std::function<void(int item, CVantrelDoc* doc, QWidget* parent)>;

    CExplorerBar(CVantrelView* view, QWidget* parent);
    ~CExplorerBar() override;

    // Binds the bar to a project (null: none) and refills the device branch.
    void SetDocument(CVantrelDoc* doc);
    void SetStatisticsOpener(TStatisticsOpener opener) { m_openStatistics = std::move(opener); }

    void FillDevices();
    void FillTestPlan();
    void FillStatistics();

    // Runs the plug-in's immediate command of the index on the selected device; a command
    // with parameters asks for them in "命令参数" first and runs only on OK.
    void RunImmediateCmd(int index);
    // Deletes the selected device; the branch refills on the plug-in's "OnConfigChg".
    void DeleteSelected();
    // Edits the selected device or opens the selected statistics item.
    void OpenSelected();
    // The context menu of an item ("树操作"), or null when the item gets none. The caller
    // owns the menu; its actions act on the selected item.
    QMenu* CreateContextMenu(QTreeWidgetItem* item);

    CTreeCtrlEx* Tree() const { return m_tree; }
    QTreeWidgetItem* DevicesRoot() const { return m_devices; }
    QTreeWidgetItem* PlanRoot() const { return m_plan; }
    QTreeWidgetItem* StatisticsRoot() const { return m_statistics; }
    // The device an item shows, or null.
    static IDevice* DeviceOf(const QTreeWidgetItem* item);

    void OnSinkMessage(uint32_t message, CallBack* sink) override;

private:
    QTreeWidgetItem* AddItem(QTreeWidgetItem* parent, const char* text, int icon);
    void AddAddItem(QTreeWidgetItem* parent);
    IDevice* SelectedDevice() const;
    void OnClicked(QTreeWidgetItem* item);
    void OnSelectionChanged();
    void ShowContextMenu(const QPoint& position);

    CVantrelView* m_view;
    CTreeCtrlEx* m_tree;
    CVantrelDoc* m_doc = nullptr;
    QTreeWidgetItem* m_devices;
    QTreeWidgetItem* m_plan;
    QTreeWidgetItem* m_statistics;
    TStatisticsOpener m_openStatistics;
};
