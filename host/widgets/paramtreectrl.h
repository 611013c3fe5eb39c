// A tree control over a parameter tree: every node becomes an item carrying the node, its
// text by one of three modes; items whose node has a complete binding are red and bold.
// GUI thread only; the nodes must outlive the items.
#pragma once

#include "host/widgets/treectrlex.h"

class IParam;

class CParamTreeCtrl : public CTreeCtrlEx {
    Q_OBJECT
public:
    enum TextMode {
        kTextOrName = 0,  // the node's text, or its name when the text is empty
        kName = 1,        // the name
        kNameAndText = 2, // name, " - ", text
    };
    static const QColor kBoundColour;

    explicit CParamTreeCtrl(QWidget* parent);

    // Inserts the node as the last child of parent (the top level when null) and,
    // recursively, its descendants; gives the node's item.
    QTreeWidgetItem* InsertParam(IParam* node, QTreeWidgetItem* parent, TextMode mode);
    static QString ItemText(IParam* node, TextMode mode);
    // Red and bold.
    void MarkBound(QTreeWidgetItem* item);
    static IParam* ParamOf(const QTreeWidgetItem* item);
};
