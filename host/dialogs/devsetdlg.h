// "终端定义": the settings of one device (terminal) in a property grid, written on OK only.
// In add mode the grid shows the plug-in's pending new device: "添加" writes and commits
// it and shows the next one's defaults, a refusal shows the plug-in's reason and keeps
// the values; "结束" leaves. In edit mode "确定" writes the values into the given device
// and applies them. GUI thread only.
#pragma once

#include "host/widgets/dialogex.h"

class CPropListCtrl;
class CVantrelDoc;
class IDevice;
class IParam;
class QCheckBox;
class QPushButton;

class CDevSetDlg : public CDialogEx {
    Q_OBJECT
public:
    // device null: add mode.
    CDevSetDlg(CVantrelDoc* doc, IDevice* device, QWidget* parent);
    ~CDevSetDlg() override;

    // Adds devices to the project one after another until the user ends.
    static void AddDevices(CVantrelDoc* doc, QWidget* parent);
    // Edits one device of the project; true when the user applied the values.
    static bool EditDevice(CVantrelDoc* doc, IDevice* device, QWidget* parent);

    // Shows the device's settings anew; in add mode the plug-in's next new device.
    void FillGrid();

    bool IsAddMode() const { return m_device == nullptr; }
    // The device shown in add mode until it is committed, or null.
    IDevice* PendingDevice() const { return m_newDevice; }
    CPropListCtrl* Grid() const { return m_grid; }
    QCheckBox* HexBox() const { return m_hex; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }

    void accept() override;
    void done(int result) override;

private:
    void ReleaseTree();

    CVantrelDoc* m_doc;
    IDevice* m_device;
    IDevice* m_newDevice = nullptr;
    IParam* m_tree = nullptr;
    int m_changes = 0;
    CPropListCtrl* m_grid;
    QCheckBox* m_hex;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};
