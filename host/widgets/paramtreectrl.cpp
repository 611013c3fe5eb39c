/*
 * Fills a tree widget from a parameter tree depth first, one item per node. Each item carries its
 * node's pointer under a private data role, so ParamOf can map an item back to its node. A node
 * with a complete value binding gets the bound look twice: in the control's custom item parameters
 * and directly on the item.
 */
#include "host/widgets/paramtreectrl.h"

#include "framework/interfaces.h"

const QColor CParamTreeCtrl::kBoundColour(255, 0, 0);

namespace {
// ParamOf reads only this role, so an item not made by InsertParam yields a null node.
constexpr int kParamRole = Qt::UserRole + 1;
}

CParamTreeCtrl::CParamTreeCtrl(QWidget* parent) : CTreeCtrlEx(parent)
{
    setHeaderHidden(true);
}

QString CParamTreeCtrl::ItemText(IParam* node, TextMode mode)
{
    // A null name or text reads as empty, so kTextOrName then falls back to the name.
    const QString name = QString::fromUtf8(node->GetName() != nullptr ? node->GetName() : "");
    const QString text = QString::fromUtf8(node->GetText() != nullptr ? node->GetText() : "");
    switch (mode) {
    case kTextOrName: return text.isEmpty() ? name : text;
    case kName: return name;
    case kNameAndText: return name + QStringLiteral(" - ") + text;
    }
    return name;
}

QTreeWidgetItem* CParamTreeCtrl::InsertParam(IParam* node, QTreeWidgetItem* parent, TextMode mode)
{
    auto* item = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, ItemText(node, mode));
    item->setData(0, kParamRole, QVariant::fromValue(static_cast<void*>(node)));
    // Null children are skipped. A node's descendants are inserted before the node's own bound
    // mark is applied.
    for (int32_t i = 0; i < node->GetChildCount(); ++i) {
        if (IParam* child = node->GetChild(i))
            InsertParam(child, item, mode);
    }
    const ParamValue* value = node->GetValueRef();
    if (value != nullptr && value->IsComplete())
        MarkBound(item);
    return item;
}

void CParamTreeCtrl::MarkBound(QTreeWidgetItem* item)
{
    CustomItemParam& look = GetCustomItemParam(item);
    look.colour = kBoundColour;
    QFont bold = font();
    bold.setBold(true);
    look.font = bold;
    item->setForeground(0, kBoundColour);
    item->setFont(0, bold);
}

IParam* CParamTreeCtrl::ParamOf(const QTreeWidgetItem* item)
{
    return item != nullptr ? static_cast<IParam*>(item->data(0, kParamRole).value<void*>()) : nullptr;
}
