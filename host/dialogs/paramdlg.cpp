// Frame of the parameter dialogs (see paramdlg.h). GUI thread only.
#include "host/dialogs/paramdlg.h"

#include "host/dialogs/texts.h"
#include "host/widgets/propgrid.h"
#include "framework/interfaces.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kNameColumnWidth = 200;
constexpr int kDialogWidth = 440;
constexpr int kDialogHeight = 520;

} // namespace

// The grid is taken in as it is and placed above the button row with stretch 1, so it takes all
// the height the dialog gains. The row holds the hex box on the left, a stretch, then OK and
// Cancel; the box starts unchecked.
TParamDlgControls SetUpParamDialog(QDialog* dialog, CPropListCtrl* grid, const QString& okText,
                                   const QString& cancelText)
{
    TParamDlgControls controls{new QCheckBox(QString::fromUtf8(DialogTexts::kHexadecimal), dialog),
                               new QPushButton(okText, dialog), new QPushButton(cancelText, dialog)};
    grid->SetNameColumnWidth(kNameColumnWidth);
    // Enter commits the value typed in the grid; it must not press OK as well.
    controls.ok->setAutoDefault(false);
    controls.cancel->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(controls.hex);
    buttons->addStretch();
    buttons->addWidget(controls.ok);
    buttons->addWidget(controls.cancel);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(grid, 1);
    layout->addLayout(buttons);
    dialog->resize(kDialogWidth, kDialogHeight);

    // The grid is the connection's context object, so the hex switch stops acting once the grid is
    // destroyed.
    QObject::connect(controls.hex, &QCheckBox::toggled, grid, [grid](bool hex) { grid->SetHexDisplay(hex); });
    QObject::connect(controls.ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(controls.cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return controls;
}

// A child without a value recurses with the still-unowned group as its parent, so nested groups
// are built in full before the outer group is handed to its parent or the grid. The return value
// is what AddSubItem or AddProperty gives back.
CGridProp* AddParamGroup(CPropListCtrl* grid, IParam* node, CGridProp* parent)
{
    auto group = std::make_unique<CGridProp>(QString::fromUtf8(node->GetName()), true);
    group->Expand(true);
    // Every node shows, visible or not, each value as a plain or numeric row.
    for (int32_t i = 0; i < node->GetChildCount(); ++i) {
        IParam* child = node->GetChild(i);
        // Null children are skipped, and so is a value child for which CPropCtrl::Create yields
        // nothing; neither leaves a row.
        if (!child)
            continue;
        if (!child->HasValue()) {
            AddParamGroup(grid, child, group.get());
            continue;
        }
        if (auto prop = CPropCtrl::Create(*child->GetValueRef(), QString::fromUtf8(child->GetName()))) {
            // TakeRange reads the row's limits from the child node itself, not from its value.
            prop->TakeRange(child);
            group->AddSubItem(std::move(prop));
        }
    }
    if (parent)
        return parent->AddSubItem(std::move(group));
    return grid->AddProperty(std::move(group));
}
