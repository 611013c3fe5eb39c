// The panes of the selected frame on the "通道数据" page: the detail tree, which asks the
// plug-in to describe the frame and shows the description (each item carries its IParam
// node), and the hex view of the frame's bytes. Selecting a node announces its byte span
// for the hex view. GUI thread only; AnalyseFrame runs on it inside the plug-in.
#pragma once

#include "host/widgets/toolbars.h"

#include "Tool/Buffer/datanode.h"

class CTreeCtrlEx;
class HexDumpView;
class IParam;
class IProtocol;
class QTreeWidgetItem;

class CFrameDetailBar : public CWorkSpaceBar {
    Q_OBJECT
public:
    explicit CFrameDetailBar(QWidget* parent);
    ~CFrameDetailBar() override;

    // The protocol that describes frames; none leaves the tree empty. Releasing the
    // protocol's objects goes first: call Release before the plug-in unloads.
    void SetProtocol(IProtocol* protocol);
    // Gives back the description shown and empties the tree.
    void Release();

    // Rebuilds the tree for the frame; the description shown, or none.
    IParam* ShowFrame(const CDataNode& frame);
    IParam* Description() const { return m_description; }
    CTreeCtrlEx* Tree() const { return m_tree; }
    // The node an item shows, or none.
    static IParam* NodeOf(const QTreeWidgetItem* item);

    // "全部展开" and "全部收起": the selected item's subtree or the whole tree.
    void ExpandAll();
    void CollapseAll();

    void AdjustLayout() override;

signals:
    // A node was selected: the bytes it describes.
    void SpanSelected(int offset, int length);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void Insert(QTreeWidgetItem* parent, IParam* node);
    void OnCurrentItemChanged(QTreeWidgetItem* item);
    // code: a CTreeCtrlEx::ExpandCode.
    void ApplyToSelectionOrTree(int code);

    CTreeCtrlEx* m_tree;
    IProtocol* m_protocol = nullptr;
    IParam* m_description = nullptr;
};

class CHexDetailBar : public CWorkSpaceBar {
    Q_OBJECT
public:
    explicit CHexDetailBar(QWidget* parent);

    // Shows a copy of the frame's bytes; the selection is cleared.
    void ShowFrame(const CDataNode& frame);
    // Selects and reveals bytes offset to offset + length − 1; a range outside the frame
    // changes nothing, an empty one clears the selection.
    void SelectBytes(int offset, int length);
    HexDumpView* Dump() const { return m_dump; }

    void AdjustLayout() override;

private:
    HexDumpView* m_dump;
};
