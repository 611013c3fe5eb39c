// Communication set-up dialog (see comsetdlg.h). GUI thread only.
#include "host/dialogs/comsetdlg.h"

#include "host/app/vantreldoc.h"
#include "host/dialogs/paramdlg.h"
#include "host/dialogs/texts.h"
#include "host/widgets/propgrid.h"
#include "host/widgets/uitext.h"

namespace {

// Cancel restores by position: once into the tree shown, then, where the restored
// settings give the tree another shape, into the tree made again.
constexpr int kRevertPasses = 3;

} // namespace

CComSetDlg::CComSetDlg(CVantrelDoc* doc, bool editable, QWidget* parent)
    : CDialogEx(parent, Text(DialogTexts::kComSetCaption)), m_doc(doc), m_grid(new CParamListCtrl(this))
{
    const TParamDlgControls controls =
        SetUpParamDialog(this, m_grid, Text(DialogTexts::kOk), Text(DialogTexts::kCancel));
    m_hex = controls.hex;
    m_ok = controls.ok;
    m_cancel = controls.cancel;
    if (m_doc && m_doc->GetProtocol())
        m_tree = m_doc->GetProtocol()->CreateParam();
    if (m_tree) {
        m_grid->setEnabled(editable);
        m_grid->ClearRoots();
        m_grid->AddParamTree(m_tree, nullptr);
    }
    connect(m_grid, &CPropListCtrl::PropertyChanged, this, &CComSetDlg::OnPropertyChanged);
}

CComSetDlg::~CComSetDlg()
{
    ReleaseTree();
}

void CComSetDlg::accept()
{
    if (m_changes > 0 && m_doc)
        m_doc->SetModifiedFlag(true);
    CDialogEx::accept();
}

void CComSetDlg::reject()
{
    if (m_grid->Revert()) {
        for (int pass = 1; pass < kRevertPasses; ++pass) {
            RemakeTree();
            if (!m_grid->RestoreAgain())
                break;
        }
    }
    CDialogEx::reject();
}

void CComSetDlg::done(int result)
{
    ReleaseTree();
    CDialogEx::done(result);
}

void CComSetDlg::OnPropertyChanged(CGridProp* prop)
{
    if (!prop)
        return;
    RemakeTree();
    ++m_changes;
}

void CComSetDlg::RemakeTree()
{
    ReleaseTree();
    if (m_doc && m_doc->GetProtocol())
        m_tree = m_doc->GetProtocol()->CreateParam();
    if (m_tree) {
        m_grid->RemoveAll();
        m_grid->AddParamTree(m_tree, nullptr);
    }
}

void CComSetDlg::ReleaseTree()
{
    // The grid's roots point into the tree.
    m_grid->ClearRoots();
    if (m_tree) {
        m_tree->Release();
        m_tree = nullptr;
    }
}
