// Device set-up dialog (see devsetdlg.h). GUI thread only.
#include "host/dialogs/devsetdlg.h"

#include "host/app/vantreldoc.h"
#include "host/dialogs/paramdlg.h"
#include "host/dialogs/texts.h"
#include "host/widgets/messagebox.h"
#include "host/widgets/propgrid.h"
#include "host/widgets/uitext.h"

// The OK button reads "添加" in add mode and "确定" otherwise, and Cancel reads "结束" in both. A null
// device here means add mode for the dialog's whole life.
CDevSetDlg::CDevSetDlg(CVantrelDoc* doc, IDevice* device, QWidget* parent)
    : CDialogEx(parent, Text(DialogTexts::kDevSetCaption)), m_doc(doc), m_device(device),
      m_grid(new CPropListCtrl(false, this))
{
    const TParamDlgControls controls = SetUpParamDialog(
        this, m_grid, Text(IsAddMode() ? DialogTexts::kAdd : DialogTexts::kOk), Text(DialogTexts::kEnd));
    m_hex = controls.hex;
    m_ok = controls.ok;
    m_cancel = controls.cancel;
    // Only changes that report a property are counted. The count matters only in edit mode, where
    // accept uses it to decide whether to mark the project modified.
    connect(m_grid, &CPropListCtrl::PropertyChanged, this, [this](CGridProp* prop) {
        if (prop)
            ++m_changes;
    });
    FillGrid();
}

CDevSetDlg::~CDevSetDlg()
{
    ReleaseTree();
}

void CDevSetDlg::AddDevices(CVantrelDoc* doc, QWidget* parent)
{
    // Add mode's accept returns without closing after each commit, so this single exec covers
    // every device added until "结束".
    CDevSetDlg dialog(doc, nullptr, parent);
    dialog.exec();
}

bool CDevSetDlg::EditDevice(CVantrelDoc* doc, IDevice* device, QWidget* parent)
{
    if (!device)
        return false;
    CDevSetDlg dialog(doc, device, parent);
    return dialog.exec() == QDialog::Accepted;
}

void CDevSetDlg::FillGrid()
{
    // The rows are removed before the tree they were built from is released.
    m_grid->RemoveAll();
    ReleaseTree();
    IProtocol* protocol = m_doc ? m_doc->GetProtocol() : nullptr;
    if (!protocol)
        return;
    IDevice* device = m_device;
    // Each fill in add mode asks the plug-in for a fresh pending device, so after a commit the
    // grid shows the next device's defaults.
    if (IsAddMode()) {
        // The plug-in drops the pending device it held before.
        m_newDevice = protocol->NewDevice();
        device = m_newDevice;
    }
    if (!device)
        return;
    m_tree = device->CreateParam();
    if (m_tree)
        AddParamGroup(m_grid, m_tree, nullptr);
}

void CDevSetDlg::accept()
{
    if (!m_doc) {
        CDialogEx::accept();
        return;
    }
    // The grid's values are written back into each top-level property before ApplyParam reads
    // them.
    for (const auto& prop : m_grid->GetProperties())
        m_grid->ExchangeAll(prop.get(), true);
    if (m_device)
        m_device->ApplyParam();
    IProtocol* protocol = m_doc->GetProtocol();
    if (protocol && m_newDevice) {
        m_newDevice->ApplyParam();
        // Both the success and the failure path return without closing. On failure the pending
        // device and the grid values stay as they are, so the user can correct them and press "添加"
        // again.
        if (protocol->CommitNewDevice()) {
            m_newDevice = nullptr;
            m_doc->SetModifiedFlag(true);
            FillGrid();
        } else {
            MessageBox::Show(QString::fromUtf8(protocol->GetLastError()));
        }
        return;
    }
    if (m_changes > 0)
        m_doc->SetModifiedFlag(true);
    CDialogEx::accept();
}

void CDevSetDlg::done(int result)
{
    // The tree is released when the dialog ends, not only when it is destroyed. The null check in
    // ReleaseTree makes the destructor's later call do nothing.
    ReleaseTree();
    CDialogEx::done(result);
}

void CDevSetDlg::ReleaseTree()
{
    if (m_tree) {
        m_tree->Release();
        m_tree = nullptr;
    }
}
