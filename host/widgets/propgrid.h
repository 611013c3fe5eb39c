// The property grid: plug-in settings shown as named values under group rows and edited
// in place. CGridProp is a row (a group or a value), CPropListCtrl the grid (a tree view
// with name and value columns, no header, spanned and shaded group rows, a description
// pane, modified values bold, the hex display flag and auto-commit), CPropCtrl and its
// subclasses rows bound to a ParamValue, and CParamListCtrl a grid over IParam trees that
// keeps the values before each change so that they can be put back.
// A change is reported by PropertyChanged, always queued, so a receiver may rebuild or
// empty the grid in its handler. GUI thread only.
#pragma once

#include "framework/interfaces.h"
#include "framework/variant.h"

#include <QWidget>

#include <memory>
#include <vector>

class CPropListCtrl;
class QLabel;
class QTreeView;
class CPropModel;
class CPropDelegate;

// A row of the grid: a group (children, no value) or a value with its reference value
// for the modified mark.
class CGridProp {
public:
    CGridProp(const QString& name, bool group);
    CGridProp(const QString& name, const Variant& value);
    virtual ~CGridProp();

    const QString& GetName() const { return m_name; }
    bool IsGroup() const { return m_group; }
    CGridProp* GetParent() const { return m_parent; }
    const std::vector<std::unique_ptr<CGridProp>>& GetSubItems() const { return m_subItems; }
    CGridProp* AddSubItem(std::unique_ptr<CGridProp> prop);

    virtual Variant GetValue() { return m_value; }
    virtual void SetValue(const Variant& value) { m_value = value; }
    // The value as shown, whatever GetValue makes of it.
    const Variant& GetShownValue() const { return m_value; }
    const Variant& GetOriginalValue() const { return m_original; }
    // Stores an edited value as shown (not through SetValue), after UpdateReference.
    void UpdateValue(const Variant& value);

    // Option texts, each added once; a row with options is edited by a list of them.
    void AddOption(const QString& text);
    const QStringList& GetOptions() const { return m_options; }

    bool IsEnabled() const { return m_enabled; }
    void Enable(bool enabled) { m_enabled = enabled; }
    bool IsModified() const { return m_modified; }
    void SetModified(bool modified) { m_modified = modified; }
    const QString& GetDescription() const { return m_description; }
    void SetDescription(const QString& text) { m_description = text; }
    bool IsExpanded() const { return m_expanded; }
    void Expand(bool expanded) { m_expanded = expanded; }

    // The text shown for the value.
    virtual QString FormatValue(const CPropListCtrl& grid);
    // Reads typed text into a value of the row's type: TypeMismatch for text that does
    // not read as the type, Overflow for a value that does not fit it; the value is left
    // alone then.
    virtual VarResult TextToValue(const QString& text, Variant& out);
    // Why a value read from typed text is refused (empty: it is taken).
    virtual QString RefusalOf(const Variant& value) const;

protected:
    // Before an edit: whether the reference value becomes the current value.
    virtual void UpdateReference() {}

    Variant m_value;
    Variant m_original;

private:
    QString m_name;
    bool m_group = false;
    CGridProp* m_parent = nullptr;
    std::vector<std::unique_ptr<CGridProp>> m_subItems;
    QStringList m_options;
    QString m_description;
    bool m_enabled = true;
    bool m_modified = false;
    bool m_expanded = true;
};

// A row bound to a setting of the plug-in.
class CPropCtrl : public CGridProp {
public:
    CPropCtrl(const ParamValue& binding, const QString& name);

    // A plain row for tags 1, 2, 10, 11, 12, a number row for tags 3 to 9, none else.
    static std::unique_ptr<CPropCtrl> Create(const ParamValue& binding, const QString& name);

    // save: the row's value into the setting; else the setting's value into the row.
    virtual void ExchangeValue(bool save);

    const ParamValue& GetBinding() const { return m_binding; }
    void SetBinding(const ParamValue& binding) { m_binding = binding; }
    // The range of an integer row, taken from the node it shows (see paramrange.h).
    void TakeRange(IParam* node);
    QString RefusalOf(const Variant& value) const override;

protected:
    void UpdateReference() override;

    ParamValue m_binding;

private:
    bool m_ranged = false;
    int64_t m_low = 0;
    int64_t m_high = 0;
};

// An integer row: hexadecimal display, and "0x" input read as hexadecimal.
class CNumEditProp : public CPropCtrl {
public:
    using CPropCtrl::CPropCtrl;

    QString FormatValue(const CPropListCtrl& grid) override;
    VarResult TextToValue(const QString& text, Variant& out) override;
};

// A row showing the option text of its setting's number.
class CEnumPropCtrl : public CPropCtrl {
public:
    CEnumPropCtrl(const NameEntry* options, const QString& name);

    Variant GetValue() override;
    void SetValue(const Variant& value) override;

private:
    const NameEntry* m_entries;
    Variant m_code;
};

class CPropListCtrl : public QWidget {
    Q_OBJECT
public:
    CPropListCtrl(bool autoCommit, QWidget* parent);
    ~CPropListCtrl() override;

    CGridProp* AddProperty(std::unique_ptr<CGridProp> prop);
    // Closes an editor without committing and removes every row.
    void RemoveAll();
    // Closes an open editor without committing its text.
    void CloseEditor();
    const std::vector<std::unique_ptr<CGridProp>>& GetProperties() const { return m_props; }
    bool Contains(const CGridProp* prop) const;

    bool IsHexDisplay() const { return m_hex; }
    void SetHexDisplay(bool hex);
    void SetNameColumnWidth(int width);
    // Shows the values again after the settings changed behind the rows.
    void Refresh();

    // For a group, every sub-item in order; for a bound row, its exchange.
    void ExchangeAll(CGridProp* prop, bool save);

    // Commits typed text into a row as the editor does. Text that does not read as the
    // row's type, or a value that does not fit its type or range, is refused: the row
    // keeps its value and the user is told why (after the editor has closed).
    void CommitText(CGridProp* prop, const QString& text);
    // The message of a refused entry.
    static QString RefusedText(const CGridProp& prop, const QString& text, const QString& reason);

    QTreeView* View() const { return m_view; }
    QModelIndex IndexOf(const CGridProp* prop) const;

signals:
    void PropertyChanged(CGridProp* prop);

protected:
    // Called after the user changed a row.
    virtual void OnPropertyChanged(CGridProp* prop);
    void ReportChange(CGridProp* prop);

private:
    void UpdateDescription();

    bool m_autoCommit;
    bool m_hex = false;
    uint64_t m_generation = 0; // counts RemoveAll
    std::vector<std::unique_ptr<CGridProp>> m_props;
    CPropModel* m_model;
    QTreeView* m_view;
    CPropDelegate* m_delegate;
    QLabel* m_description;
};

// A grid over parameter trees with an undo history of the settings.
class CParamListCtrl : public CPropListCtrl {
    Q_OBJECT
public:
    explicit CParamListCtrl(QWidget* parent);

    // Adds the rows of a tree; the group made, or the parent when the node is hidden.
    CGridProp* AddParamTree(IParam* node, CGridProp* parent);
    // Forgets the trees shown (their owner releases them); the history stays.
    void ClearRoots();
    const std::vector<IParam*>& GetRoots() const { return m_roots; }
    // Writes back the settings as they were before the first change since the last
    // revert; false when there was nothing to write back.
    bool Revert();
    // Writes the values of the last revert into the trees now shown (re-made by their
    // owner after the revert); false when every value found its place.
    bool RestoreAgain();

    // One setting of a snapshot: where it was bound, its tag at the time and its value.
    struct TSaved {
        const void* target;
        int32_t tag;
        Variant value;
    };
    using TSnapshot = std::vector<TSaved>;
    static void TakeSnapshot(IParam* node, TSnapshot& out);
    // Writes the values in order into the nodes bound to the same setting with the same
    // tag (a tree of another shape puts another setting at a position; it keeps its
    // value); returns whether each node met its own value and the list ran out exactly.
    static bool Restore(IParam* node, const TSnapshot& values, size_t& next);

protected:
    void OnPropertyChanged(CGridProp* prop) override;

private:
    bool RestoreRoots(const TSnapshot& values);

    std::vector<IParam*> m_roots;
    std::vector<TSnapshot> m_history;
    size_t m_mark = 0;
};
