// "过滤帧": the live filter of a project with its expression, the list of matches
// (refreshed by a 500 ms timer), counts, and the expression builder "过滤器表达式" over
// the plug-in's criteria trees. Modeless; the close box hides it. Enter applies, Escape
// stops. GUI thread only; the live filter itself is fed on the reporting threads.
#pragma once

#include <functional>

#include "host/filter/livefilter.h"
#include "host/widgets/dialogex.h"

class CFrameRecordList;
class CParamTreeCtrl;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidgetItem;

class CFrameFilterDlg : public CDialogEx {
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 500;
    // Asked to show a record: page, then index within it.
    using ShowRecord = std::function<void(int page, int index)>;

    explicit CFrameFilterDlg(QWidget* parent);
    ~CFrameFilterDlg() override;

    // Binds the live filter to a project (rebuilding its filter list); nulls unbind it.
    void SetDocument(CallBack* sink, IProtocol* protocol);
    void SetShowRecord(ShowRecord show) { m_show = std::move(show); }
    CLiveFilter& Filter() { return m_filter; }
    bool IsOpenFlag() const { return m_open; }
    void SetOpenFlag(bool open) { m_open = open; }

    // "应用": checks the expression first; an error is shown and nothing is applied.
    void Apply();
    void Stop();
    void Build();
    void ClearAll();
    void Refresh();
    QString StatusText();

    QLineEdit* ExpressionEdit() const { return m_expression; }
    QPushButton* ApplyButton() const { return m_apply; }
    QPushButton* StopButton() const { return m_stop; }
    QPushButton* BuildButton() const { return m_build; }
    QPushButton* ClearButton() const { return m_clear; }
    CFrameRecordList* List() const { return m_list; }
    QLabel* Status() const { return m_status; }

protected:
    void UpdateControls() override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    class TModel;
    void OnCurrentRow(int row);

    CLiveFilter m_filter;
    ShowRecord m_show;
    bool m_open = false;
    QLineEdit* m_expression;
    QPushButton* m_build;
    QPushButton* m_clear;
    QPushButton* m_apply;
    QPushButton* m_stop;
    TModel* m_model;
    CFrameRecordList* m_list;
    QLabel* m_status;
    QTimer* m_timer;
};

// "过滤器表达式": builds one comparison from a node of the criteria trees, a relation and
// a value. Values bound into the trees are read under the live filter's lock.
class CFrameFilterExprDlg : public CDialogEx {
    Q_OBJECT
public:
    CFrameFilterExprDlg(CLiveFilter& filter, QWidget* parent);

    QString Expression() const;
    CParamTreeCtrl* Tree() const { return m_tree; }
    QComboBox* Relation() const { return m_relation; }
    QComboBox* Options() const { return m_options; }
    QLineEdit* Value() const { return m_value; }
    QLineEdit* ExpressionEdit() const { return m_expression; }

private:
    void OnNode(QTreeWidgetItem* item);
    void OnOption(int index);
    void Rebuild();

    CLiveFilter& m_filter;
    QString m_name;
    CParamTreeCtrl* m_tree;
    QComboBox* m_relation;
    QComboBox* m_options;
    QLineEdit* m_value;
    QLineEdit* m_expression;
};
