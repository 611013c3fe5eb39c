// The command-parameter dialog (see cmdparamdlg.h). GUI thread only.
#include "host/dialogs/cmdparamdlg.h"

#include "host/dialogs/paramdlg.h"
#include "host/dialogs/texts.h"
#include "host/widgets/propgrid.h"
#include "host/widgets/uitext.h"

namespace {

constexpr int kNameColumnWidth = 160;

} // namespace

CCmdParamDlg::CCmdParamDlg(IParam* tree, QWidget* parent)
    : CDialogEx(parent, Text(DialogTexts::kCmdParamCaption)), m_grid(new CPropListCtrl(true, this))
{
    // The shared set-up lays out the grid and makes the hex box and the buttons kept here.
    const TParamDlgControls controls =
        SetUpParamDialog(this, m_grid, Text(DialogTexts::kOk), Text(DialogTexts::kCancel));
    m_hex = controls.hex;
    m_ok = controls.ok;
    m_cancel = controls.cancel;
    m_grid->SetNameColumnWidth(kNameColumnWidth);
    if (tree) {
        // Rows from the tree replace any present; a null tree leaves the grid empty.
        m_grid->RemoveAll();
        AddParamGroup(m_grid, tree, nullptr);
    }
}
