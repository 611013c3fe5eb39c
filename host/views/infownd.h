// The point windows of the pages "遥测", "遥信" and "遥控": an owner-data list over the
// point model of its kind, bound to a project's sink for point changes and
// configuration changes, with the double clicks, context menus and commands of its kind.
// CYCInfoWnd and CYXInfoWnd own the generators of their kind (created for the bound
// document, stopped and freed when the document is let go); CYKInfoWnd repaints every
// 5 s so that an expired selection shows.
//
// GUI thread only. The generators write from their own threads; a window never keeps
// a point past DetachDocument.
#pragma once

#include "host/models/infomodel.h"
#include "host/sim/dataproductor.h"
#include "host/sink/sinkmessages.h"
#include "host/widgets/commands.h"
#include "host/widgets/listctrlex.h"

#include <QPersistentModelIndex>
#include <QTimer>
#include <QToolBar>

#include <memory>

class CVantrelDoc;
class QAction;
class QToolButton;

namespace PointCommand {

inline constexpr int kImportTable = 33158;
inline constexpr int kExportTable = 33161;
inline constexpr int kClearTable = 33200;
inline constexpr int kStartNumber = 33202;
inline constexpr int kListStyle = 32983;
inline constexpr int kDetailsStyle = 32984;
inline constexpr int kStyleButton = 33233;
inline constexpr int kShowTips = 33229;
inline constexpr int kProperties = 33072;
inline constexpr int kSequential200Ms = 38000;
inline constexpr int kSequential1S = 38001;
inline constexpr int kSequential5S = 38002;
inline constexpr int kSequential10S = 38003;
inline constexpr int kAvalanche = 38010;
inline constexpr int kYxZero = 38011;
inline constexpr int kYcZero = 38016;
inline constexpr int kAssignNumbers = 38015;
inline constexpr int kSimulate = 38017;
inline constexpr int kSelectAll = 57642;

} // namespace PointCommand

// Its point-table, style and select-all commands reach it from the main menu while it
// has the focus (routed by the project window), always enabled.
class CInfoWnd : public CListCtrlEx, public ISinkListener, public CCommandTarget {
    Q_OBJECT
public:
    CInfoWnd(int32_t kind, QWidget* parent);
    ~CInfoWnd() override;

    CInfoModel* Model() const { return m_model; }
    CVantrelDoc* Document() const { return m_doc; }

    // Binds to a loaded document: listens for point and configuration changes.
    void SetDocument(CVantrelDoc* doc);
    // The same with the document's parts: its protocol object, sink (may be null),
    // ProtocolKind and the owner its generators register under.
    virtual void Attach(IProtocol* protocol, CallBack* sink, int32_t protocolKind, const void* owner);
    // Lets the document go: generators stopped and freed, listeners removed, no rows.
    virtual void DetachDocument();

    // Recounts the rows; list style widens its ten columns to the window.
    void UpdateItemCount();
    void SetListStyle(int style);
    // Shows the device alone and scrolls its header row to the top.
    void UpdateDevice(IDevice* device);

    // The points of the selected rows, each once, in row and column order.
    std::vector<IInfo*> SelectedPoints() const;
    bool HasGenerators() const { return !m_generators.empty(); }
    // Runs a command of the window on the focused row; false when it is not one.
    virtual bool RunCommand(int id);
    // The context menu's command ids for a click on the row and column (row -1: none).
    virtual std::vector<int> MenuCommands(int row, int column) const;

    void OnSinkMessage(uint32_t message, CallBack* sink) override;

    // A left or right double click on a cell, as the mouse gives it.
    void DoubleClickCell(int row, int column, bool right);
    // The point cell under the mouse in list style, framed; invalid when there is none.
    QModelIndex FocusCell() const { return m_focusCell; }
    // Where the row's image is drawn in column 0, in viewport coordinates.
    QRect IconArea(int row) const;

signals:
    // "导入点表" for one device (null: the whole document) of the window's kind.
    void ImportTableRequested(IDevice* device, int32_t kind);
    // A set dialog ended with OK.
    void Modified();

protected:
    // Makes the window's generators, registered under the owner, with AddGenerator.
    virtual void CreateGenerators(const void* owner);
    template <class T>
    CDataProductor<T>* AddGenerator(const void* owner)
    {
        auto productor = std::make_unique<CDataProductor<T>>(owner);
        CDataProductor<T>* added = productor.get();
        m_generators.push_back(std::move(productor));
        return added;
    }
    // Stops and frees the generators, with the wait cursor.
    void ClearGenerators();
    // A point was double-clicked with the left or the right button.
    virtual void OnEditInfo(IDevice* device, IInfo* point);
    virtual void OnSetInfo(IDevice* device, IInfo* point);
    int32_t ProtocolKind() const;
    void MarkModified();

    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void ClearNames(IDevice* device);
    void SetStartNumber(IDevice* device);
    void FitListColumns();

    CInfoModel* m_model;
    std::vector<std::unique_ptr<CThreadBase>> m_generators;
    CVantrelDoc* m_doc = nullptr;
    QPersistentModelIndex m_focusCell;
    CallBack* m_sink = nullptr;
    int32_t m_protocolKind = 0;
};

class CYCInfoWnd : public CInfoWnd {
    Q_OBJECT
public:
    explicit CYCInfoWnd(QWidget* parent);

    bool RunCommand(int id) override;
    std::vector<int> MenuCommands(int row, int column) const override;

    // Null while no document is bound.
    CDataProductor<CLineInfoNode>* LineProductor() const { return HasGenerators() ? m_line : nullptr; }
    CDataProductor<CRandInfoNode>* RandomProductor() const { return HasGenerators() ? m_random : nullptr; }
    CDataProductor<CSinInfoNode>* SineProductor() const { return HasGenerators() ? m_sine : nullptr; }

protected:
    void CreateGenerators(const void* owner) override;
    void OnEditInfo(IDevice* device, IInfo* point) override;
    void OnSetInfo(IDevice* device, IInfo* point) override;

private:
    void OpenSimulation(const std::vector<IInfo*>& points);
    void OpenSettings(const std::vector<IInfo*>& points);
    void TakeOffCurves(const std::vector<IInfo*>& points);

    // Owned by the base's generator list, valid while HasGenerators().
    CDataProductor<CLineInfoNode>* m_line = nullptr;
    CDataProductor<CRandInfoNode>* m_random = nullptr;
    CDataProductor<CSinInfoNode>* m_sine = nullptr;
    CDataProductor<CPtValInfoNode>* m_numbers = nullptr;
    CDataProductor<CYCZeroInfoNode>* m_zero = nullptr;
};

class CYXInfoWnd : public CInfoWnd {
    Q_OBJECT
public:
    explicit CYXInfoWnd(QWidget* parent);

    bool RunCommand(int id) override;
    std::vector<int> MenuCommands(int row, int column) const override;

protected:
    void CreateGenerators(const void* owner) override;
    void OnEditInfo(IDevice* device, IInfo* point) override;
    void OnSetInfo(IDevice* device, IInfo* point) override;

private:
    void OpenSettings(const std::vector<IInfo*>& points);

    // Owned by the base's generator list, valid while HasGenerators().
    CDataProductor<COrderInfoNode>* m_order = nullptr;
    CDataProductor<CSnowSlipInfoNode>* m_avalanche = nullptr;
    CDataProductor<CZeroInfoNode>* m_zero = nullptr;
};

class CYKInfoWnd : public CInfoWnd {
    Q_OBJECT
public:
    static constexpr int kRepaintMs = 5000;

    explicit CYKInfoWnd(QWidget* parent);

protected:
    void OnEditInfo(IDevice* device, IInfo* point) override;

private:
    QTimer m_repaint;
};

// A point page: a toolbar over the point window. The simulation buttons are removed
// outside slave projects when the page is bound.
class CInfoWndBar : public QWidget {
    Q_OBJECT
public:
    // kind 1, 2 or 3 makes the window of that kind.
    CInfoWndBar(int32_t kind, QWidget* parent);

    CInfoWnd* Window() const { return m_window; }
    QToolBar* ToolBar() const { return m_toolBar; }
    QAction* Action(int id) const;

    void SetDocument(CVantrelDoc* doc);
    void SetListStyle(int style);

private:
    void AddButton(int id, const char* text);
    void UpdateTipsButton();

    QToolBar* m_toolBar;
    CInfoWnd* m_window;
    QToolButton* m_styleButton = nullptr;
    std::map<int, QAction*> m_actions;
};
