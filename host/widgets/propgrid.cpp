// The property grid; see propgrid.h.
#include "host/widgets/propgrid.h"

#include "framework/paramrange.h"
#include "host/params/paramconv.h"
#include "host/widgets/messagebox.h"
#include "host/widgets/texts.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

#include <cstdlib>
#include <functional>

namespace {

enum Column { kNameColumn = 0, kValueColumn = 1, kColumns = 2 };

// The Variant types treated as signed integers by the formatting, parsing and range checks below.
// A type in neither this list nor the unsigned one goes through the base text conversion.
bool IsSignedInteger(uint16_t type)
{
    return type == VT_I1 || type == VT_I2 || type == VT_I4 || type == VT_INT || type == VT_DECIMAL;
}

bool IsUnsignedInteger(uint16_t type)
{
    return type == VT_UI1 || type == VT_UI2 || type == VT_UI4 || type == VT_UI8 || type == VT_UINT;
}

} // namespace

// ---- rows -----------------------------------------------------------------------------

CGridProp::CGridProp(const QString& name, bool group) : m_name(name), m_group(group) {}

// A value row copies its start value as the original, and ReportChange later compares the shown
// value against it to set the modified flag.
CGridProp::CGridProp(const QString& name, const Variant& value) : m_value(value), m_original(value), m_name(name) {}

CGridProp::~CGridProp() = default;

// Takes ownership and sets the back pointer that the model's parent() and IndexOf rely on. The
// returned raw row stays valid as long as this row lives.
CGridProp* CGridProp::AddSubItem(std::unique_ptr<CGridProp> prop)
{
    prop->m_parent = this;
    m_subItems.push_back(std::move(prop));
    return m_subItems.back().get();
}

void CGridProp::UpdateValue(const Variant& value)
{
    // Runs on the value about to be replaced, before the new one is stored.
    UpdateReference();
    m_value = value;
}

void CGridProp::AddOption(const QString& text)
{
    // Duplicates are ignored, so the editor's list shows each text once.
    if (!m_options.contains(text))
        m_options.append(text);
}

QString CGridProp::FormatValue(const CPropListCtrl&)
{
    const Variant& value = m_value;
    // Booleans show the widget's true and false texts, the same texts the editor offers and
    // TextToValue recognises.
    if (value.GetType() == VT_BOOL)
        return QString::fromUtf8(value.GetBool() ? WidgetTexts::kTrue : WidgetTexts::kFalse);
    std::string text;
    // A value that cannot be turned into text shows as an empty cell.
    if (value.ToText(text) != VarResult::Ok)
        return {};
    return QString::fromStdString(text);
}

VarResult CGridProp::TextToValue(const QString& text, Variant& out)
{
    const uint16_t type = m_value.GetType();
    if (type == VT_BOOL) {
        // Any text other than the exact true text yields false, so a bool row never refuses input.
        out = Variant::FromBool(text == QString::fromUtf8(WidgetTexts::kTrue));
        return VarResult::Ok;
    }
    // The typed text starts as a text Variant and is converted to the row's current type. Empty
    // and text-typed rows keep it as text. On a failed conversion the result is returned and out
    // is left untouched, and CommitText turns that result into a refusal.
    Variant typed = Variant::FromText(text.toStdString());
    if (type != VT_EMPTY && !Variant::IsTextType(type)) {
        const VarResult result = typed.ChangeType(type);
        if (result != VarResult::Ok)
            return result;
    }
    out = typed;
    return VarResult::Ok;
}

QString CGridProp::RefusalOf(const Variant&) const
{
    return {};
}

// The bound storage is read once, filling both the shown value and the original.
CPropCtrl::CPropCtrl(const ParamValue& binding, const QString& name)
    : CGridProp(name, ToVariant(binding)), m_binding(binding)
{
}

std::unique_ptr<CPropCtrl> CPropCtrl::Create(const ParamValue& binding, const QString& name)
{
    // The binding's tag picks the row class. Integer tags other than Int8 get CNumEditProp's
    // hex-aware text handling, the other listed tags plain CPropCtrl. Any other tag gives null,
    // which AddParamTree skips.
    switch (binding.m_tag) {
    case kTagBool:
    case kTagInt8:
    case kTagFloat:
    case kTagDouble:
    case kTagString: return std::make_unique<CPropCtrl>(binding, name);
    case kTagUInt8:
    case kTagInt16:
    case kTagUInt16:
    case kTagInt:
    case kTagUInt:
    case kTagLong:
    case kTagDword: return std::make_unique<CNumEditProp>(binding, name);
    default: return nullptr;
    }
}

void CPropCtrl::ExchangeValue(bool save)
{
    // Saving writes the shown value into the bound storage. Loading reads the storage back through
    // SetValue, so CEnumPropCtrl turns a stored key into its text.
    if (save)
        SetVariant(m_binding, GetValue());
    else
        SetValue(ToVariant(m_binding));
}

void CPropCtrl::TakeRange(IParam* node)
{
    // Records whether the node has a range at all; without one RefusalOf accepts every value.
    m_ranged = GetValueRange(node, m_low, m_high);
}

QString CPropCtrl::RefusalOf(const Variant& value) const
{
    if (!m_ranged)
        return {};
    const uint16_t type = value.GetType();
    // Signed values are read as 32 bits and sign-extended. For a range 0..100, a signed value of
    // -1 is refused here, and so is 101.
    const int64_t number = IsSignedInteger(type) ? int64_t(int32_t(value.GetInt())) : int64_t(value.GetUInt());
    // A value of a non-integer type on a ranged row always gets the out-of-range text.
    if ((IsSignedInteger(type) || IsUnsignedInteger(type)) && number >= m_low && number <= m_high)
        return {};
    return QString::fromUtf8(WidgetTexts::kOutOfRange).arg(m_low).arg(m_high);
}

void CPropCtrl::UpdateReference()
{
    // Updates the reference only while the type is unchanged; a value of another type leaves the
    // reference as loaded.
    if (m_original.GetType() == m_value.GetType())
        m_original = m_value;
}

QString CNumEditProp::FormatValue(const CPropListCtrl& grid)
{
    const Variant& value = m_value;
    const uint16_t type = value.GetType();
    const bool isSigned = IsSignedInteger(type);
    if (!isSigned && !IsUnsignedInteger(type))
        return CPropCtrl::FormatValue(grid);
    // Hex is used only for rows without options. A signed -1 shows as 0xFFFFFFFF because the value
    // is cut to 32 bits.
    if (grid.IsHexDisplay() && GetOptions().isEmpty())
        return QString::asprintf("0x%X", uint32_t(isSigned ? uint64_t(value.GetInt()) : value.GetUInt()));
    if (isSigned)
        return QString::asprintf("%ld", long(int32_t(value.GetInt())));
    return QString::asprintf("%u", uint32_t(value.GetUInt()));
}

VarResult CNumEditProp::TextToValue(const QString& typed, Variant& out)
{
    const uint16_t type = m_value.GetType();
    if (!IsSignedInteger(type) && !IsUnsignedInteger(type))
        return CPropCtrl::TextToValue(typed, out);
    // Trimmed and upper-cased first, so " 0x1f " is read as the hex digits 1F.
    const std::string text = typed.trimmed().toUpper().toStdString();
    Variant value;
    if (text.rfind("0X", 0) == 0) {
        // Up to eight hexadecimal digits: a 32-bit pattern, signed for a signed row.
        const std::string digits = text.substr(2);
        // Leading zeros do not count toward the eight-digit limit: 0x000000001 is accepted, while
        // 0x100000000 gives Overflow.
        const size_t significant = digits.find_first_not_of('0');
        // "0x" alone, or any character that is not a hex digit, is a type mismatch.
        if (digits.empty() || digits.find_first_not_of("0123456789ABCDEF") != std::string::npos)
            return VarResult::TypeMismatch;
        if (significant != std::string::npos && digits.size() - significant > 8)
            return VarResult::Overflow;
        const int32_t bits = ParseHexDigits(digits);
        // The 32-bit pattern is stored as I4 or UI4 according to the row's signedness. The
        // ChangeType below then brings it to the row's exact type. out changes only when that
        // succeeds.
        value = IsSignedInteger(type) ? Variant::FromI4(bits) : Variant::FromUI4(uint32_t(bits));
    } else {
        value = Variant::FromText(text);
    }
    const VarResult result = value.ChangeType(type);
    if (result == VarResult::Ok)
        out = value;
    return result;
}

CEnumPropCtrl::CEnumPropCtrl(const NameEntry* options, const QString& name)
    : CPropCtrl(ParamValue(), name), m_entries(options)
{
    // The entry list ends at the first entry with null text, and a null list gives no options.
    for (const NameEntry* e = m_entries; e && e->m_text; ++e)
        AddOption(QString::fromUtf8(e->m_text));
}

void CEnumPropCtrl::SetValue(const Variant& value)
{
    // The incoming value is kept raw, so GetValue knows whether the storage holds text or a
    // numeric key.
    m_code = value;
    // A text value is shown as it stands.
    if (value.IsText()) {
        m_value = value;
        return;
    }
    int32_t number = 0;
    // A non-text value is read as a number and looked up among the keys; if the conversion fails,
    // 0 is searched. An unknown key shows the no-choice text.
    value.ToInt32(number);
    for (const NameEntry* e = m_entries; e && e->m_text; ++e) {
        if (e->m_key == number) {
            m_value = Variant::FromText(e->m_text);
            return;
        }
    }
    m_value = Variant::FromText(WidgetTexts::kNoChoice);
}

Variant CEnumPropCtrl::GetValue()
{
    // For text-coded storage, the shown text itself is the value.
    if (m_code.IsText()) {
        m_code = m_value;
        return m_code;
    }
    std::string shown;
    m_value.ToText(shown);
    int32_t key = 0;
    // The shown text is matched against the entry texts. A text matching no entry, such as the
    // no-choice text, gives key 0.
    for (const NameEntry* e = m_entries; e && e->m_text; ++e) {
        if (shown == e->m_text) {
            key = e->m_key;
            break;
        }
    }
    m_code = Variant::FromInt(key);
    return m_code;
}

// ---- model and delegate ---------------------------------------------------------------

class CPropModel : public QAbstractItemModel {
public:
    // The model owns no rows: it reads the grid's rows and their sub-items on every call.
    CPropModel(CPropListCtrl* grid) : QAbstractItemModel(grid), m_grid(grid) {}

    // Every change to the row structure goes inside this, so views drop indexes that point at rows
    // about to be destroyed.
    void Reset(const std::function<void()>& change)
    {
        beginResetModel();
        change();
        endResetModel();
    }
    // Only values change here, so the view re-reads its data without losing expansion or the
    // current row.
    void ValuesChanged() { emit layoutChanged(); }

    // Every index's internal pointer is the row it shows; both index() and IndexOf set it.
    CGridProp* Prop(const QModelIndex& index) const { return static_cast<CGridProp*>(index.internalPointer()); }

    const std::vector<std::unique_ptr<CGridProp>>& Rows(const QModelIndex& parent) const
    {
        return parent.isValid() ? Prop(parent)->GetSubItems() : m_grid->GetProperties();
    }

    QModelIndex IndexOf(const CGridProp* prop, int column) const
    {
        // A linear search among the siblings gives the row number. A row that is not in the grid
        // gives an invalid index.
        const auto& siblings = prop->GetParent() ? prop->GetParent()->GetSubItems() : m_grid->GetProperties();
        for (size_t i = 0; i < siblings.size(); ++i)
            if (siblings[i].get() == prop)
                return createIndex(int(i), column, const_cast<CGridProp*>(prop));
        return {};
    }

    QModelIndex index(int row, int column, const QModelIndex& parent) const override
    {
        const auto& rows = Rows(parent);
        // Out-of-range rows or columns give an invalid index.
        if (row < 0 || size_t(row) >= rows.size() || column < 0 || column >= kColumns)
            return {};
        return createIndex(row, column, rows[size_t(row)].get());
    }
    QModelIndex parent(const QModelIndex& child) const override
    {
        // A top-level row has no parent, which Qt represents as the invalid index.
        if (!child.isValid() || !Prop(child)->GetParent())
            return {};
        // The parent index always uses the name column, because rowCount gives children only to
        // name-column indexes.
        return IndexOf(Prop(child)->GetParent(), kNameColumn);
    }
    int rowCount(const QModelIndex& parent) const override
    {
        // Only name-column indexes have children, which matches what a tree view asks for.
        if (parent.isValid() && parent.column() != kNameColumn)
            return 0;
        return int(Rows(parent).size());
    }
    int columnCount(const QModelIndex&) const override { return kColumns; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        CGridProp* prop = Prop(index);
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            if (index.column() == kNameColumn)
                return prop->GetName();
            // Group rows show no value; their name spans both columns.
            return prop->IsGroup() ? QVariant() : QVariant(prop->FormatValue(*m_grid));
        case Qt::FontRole:
            // Groups, and rows whose shown value differs from the original, are bold.
            if (prop->IsGroup() || prop->IsModified()) {
                QFont font = m_grid->font();
                font.setBold(true);
                return font;
            }
            return {};
        case Qt::BackgroundRole:
            if (prop->IsGroup())
                return m_grid->palette().button();
            return {};
        case Qt::ForegroundRole:
            if (!prop->IsEnabled())
                return m_grid->palette().brush(QPalette::Disabled, QPalette::Text);
            return {};
        default: return {};
        }
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        CGridProp* prop = Prop(index);
        Qt::ItemFlags flags = Qt::ItemIsSelectable;
        // A disabled row, or any row of a disabled grid, stays selectable but is neither enabled
        // nor editable.
        if (prop->IsEnabled() && m_grid->isEnabled())
            flags |= Qt::ItemIsEnabled;
        if (index.column() == kValueColumn && !prop->IsGroup() && prop->IsEnabled() && m_grid->isEnabled())
            flags |= Qt::ItemIsEditable;
        return flags;
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (role != Qt::EditRole || index.column() != kValueColumn)
            return false;
        // Always reports success. CommitText handles a refusal itself, by redrawing the row and
        // queueing a message.
        m_grid->CommitText(Prop(index), value.toString());
        return true;
    }

private:
    CPropListCtrl* m_grid;
};

// Flags and option rows edit through a list of their texts, the others through a line.
class CPropDelegate : public QStyledItemDelegate {
public:
    CPropDelegate(CPropModel* model, QObject* parent) : QStyledItemDelegate(parent), m_model(model) {}

    // Closes the open editor, if any, without committing its text.
    void Discard()
    {
        // A guarded editor that is already deleted is ignored. NoHint closes the editor without
        // setModelData, so its text is dropped.
        if (m_editor)
            emit closeEditor(m_editor, QAbstractItemDelegate::NoHint);
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        CGridProp* prop = m_model->Prop(index);
        // Rows with options, or with a bool value, edit through a combo box of those texts; every
        // other row uses a line edit.
        const QStringList choices = Choices(prop);
        if (choices.isEmpty()) {
            m_editor = new QLineEdit(parent);
        } else {
            auto* box = new QComboBox(parent);
            box->addItems(choices);
            m_editor = box;
        }
        return m_editor;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        const QString text = index.data(Qt::EditRole).toString();
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            // Text that is not among the choices leaves the box without a current item, and
            // setModelData then commits nothing.
            box->setCurrentIndex(box->findText(text));
            if (box->currentIndex() < 0)
                box->setEditText(text);
        } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            line->setText(text);
        }
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            // With no current item, nothing is committed.
            if (box->currentIndex() >= 0)
                model->setData(index, box->currentText());
        } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            model->setData(index, line->text());
        }
    }

private:
    static QStringList Choices(CGridProp* prop)
    {
        if (!prop->GetOptions().isEmpty())
            return prop->GetOptions();
        if (prop->GetShownValue().GetType() == VT_BOOL)
            return {QString::fromUtf8(WidgetTexts::kTrue), QString::fromUtf8(WidgetTexts::kFalse)};
        return {};
    }

    CPropModel* m_model;
    mutable QPointer<QWidget> m_editor;
};

// ---- grid -----------------------------------------------------------------------------

CPropListCtrl::CPropListCtrl(bool autoCommit, QWidget* parent)
    : QWidget(parent), m_autoCommit(autoCommit), m_model(new CPropModel(this)), m_view(new QTreeView(this)),
      m_delegate(new CPropDelegate(m_model, this)), m_description(new QLabel(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_description);
    m_view->setModel(m_model);
    m_view->setItemDelegate(m_delegate);
    m_view->header()->hide();
    m_view->setUniformRowHeights(true);
    m_view->setAllColumnsShowFocus(true);
    // Editing starts on a click on the selected row, a double click, the platform edit key, or any
    // typed key.
    m_view->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::DoubleClicked |
                            QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    m_description->setFrameShape(QFrame::StyledPanel);
    m_description->setWordWrap(true);
    m_description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Leaves room for about three lines of description.
    m_description->setMinimumHeight(3 * fontMetrics().height());
    // The description follows the current row.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateDescription(); });
}

CPropListCtrl::~CPropListCtrl()
{
    // The view and its editors go before the rows they show.
    delete m_view;
}

CGridProp* CPropListCtrl::AddProperty(std::unique_ptr<CGridProp> prop)
{
    CGridProp* added = prop.get();
    // The row is appended inside a model reset. Every row is then walked again because a reset
    // clears the view's spans and expansion for all groups, not just the new one.
    m_model->Reset([&] { m_props.push_back(std::move(prop)); });
    std::function<void(CGridProp*)> expand = [&](CGridProp* p) {
        const QModelIndex index = IndexOf(p);
        if (p->IsGroup()) {
            // Groups span both columns and open according to their own expanded flag.
            m_view->setFirstColumnSpanned(index.row(), index.parent(), true);
            m_view->setExpanded(index, p->IsExpanded());
        }
        for (const auto& child : p->GetSubItems())
            expand(child.get());
    };
    for (const auto& p : m_props)
        expand(p.get());
    // The returned raw pointer stays valid until RemoveAll.
    return added;
}

void CPropListCtrl::CloseEditor()
{
    m_delegate->Discard();
}

void CPropListCtrl::RemoveAll()
{
    // The editor is closed before the rows are destroyed, dropping any uncommitted text. Bumping
    // the generation makes change reports queued earlier skip themselves.
    CloseEditor();
    ++m_generation;
    m_model->Reset([&] { m_props.clear(); });
    UpdateDescription();
}

bool CPropListCtrl::Contains(const CGridProp* prop) const
{
    // Searches the whole tree recursively; queued reports use it to check that their row still
    // exists.
    std::function<bool(const std::vector<std::unique_ptr<CGridProp>>&)> find =
        [&](const std::vector<std::unique_ptr<CGridProp>>& rows) {
            for (const auto& row : rows)
                if (row.get() == prop || find(row->GetSubItems()))
                    return true;
            return false;
        };
    return find(m_props);
}

void CPropListCtrl::SetHexDisplay(bool hex)
{
    m_hex = hex;
    // Every row is reformatted, which switches integer rows without options between hex and
    // decimal.
    Refresh();
}

void CPropListCtrl::SetNameColumnWidth(int width)
{
    m_view->setColumnWidth(kNameColumn, width);
}

void CPropListCtrl::Refresh()
{
    m_model->ValuesChanged();
    m_view->viewport()->update();
}

QModelIndex CPropListCtrl::IndexOf(const CGridProp* prop) const
{
    return m_model->IndexOf(prop, kNameColumn);
}

void CPropListCtrl::ExchangeAll(CGridProp* prop, bool save)
{
    // Groups recurse into their rows. Only CPropCtrl rows have storage; plain value rows are left
    // alone.
    if (prop->IsGroup()) {
        for (const auto& child : prop->GetSubItems())
            ExchangeAll(child.get(), save);
    } else if (auto* bound = dynamic_cast<CPropCtrl*>(prop)) {
        bound->ExchangeValue(save);
    }
}

void CPropListCtrl::CommitText(CGridProp* prop, const QString& text)
{
    if (prop->IsGroup())
        return;
    Variant value;
    QString refusal;
    // Option rows take the chosen text as text, with no conversion or range check; CEnumPropCtrl
    // maps it back to a key when saving.
    if (!prop->GetOptions().isEmpty()) {
        value = Variant::FromText(text.toStdString());
    } else {
        // Ok goes on to the row's range check. Overflow and every other failure become fixed
        // refusal texts; for example, "abc" typed into an integer row is refused as a mismatch.
        switch (prop->TextToValue(text, value)) {
        case VarResult::Ok: refusal = prop->RefusalOf(value); break;
        case VarResult::Overflow: refusal = QString::fromUtf8(WidgetTexts::kOverflow); break;
        default: refusal = QString::fromUtf8(WidgetTexts::kTypeMismatch); break;
        }
    }
    if (!refusal.isEmpty()) {
        // The row shows its value again; the box waits until the editor has gone.
        Refresh();
        QMetaObject::invokeMethod(
            this,
            [message = RefusedText(*prop, text, refusal)] {
                MessageBox::Show(message, QMessageBox::Ok, QMessageBox::Warning);
            },
            Qt::QueuedConnection);
        return;
    }
    // Only accepted values reach the row.
    prop->UpdateValue(value);
    OnPropertyChanged(prop);
}

QString CPropListCtrl::RefusedText(const CGridProp& prop, const QString& text, const QString& reason)
{
    // The refused text fills its three markers in order: row name, typed text, reason.
    return QString::fromUtf8(WidgetTexts::kValueRefused).arg(prop.GetName(), text, reason);
}

void CPropListCtrl::OnPropertyChanged(CGridProp* prop)
{
    // With auto-commit, the value goes into the storage at once. If the storage reads back
    // unchanged, for example because the same value was typed again, the row is only redrawn and
    // no change is reported. Without auto-commit, every accepted value is reported.
    if (auto* bound = dynamic_cast<CPropCtrl*>(prop); bound && m_autoCommit) {
        const Variant before = ToVariant(bound->GetBinding());
        bound->ExchangeValue(true);
        if (ToVariant(bound->GetBinding()) == before) {
            Refresh();
            return;
        }
    }
    ReportChange(prop);
}

void CPropListCtrl::ReportChange(CGridProp* prop)
{
    // The modified flag compares the shown value against the reference, which decides the bold
    // font.
    prop->SetModified(!(prop->GetShownValue() == prop->GetOriginalValue()));
    Refresh();
    // Queued: the receiver may rebuild the grid, which deletes the row being reported.
    // A row removed by then is not reported.
    QMetaObject::invokeMethod(
        this,
        [this, prop, generation = m_generation] {
            // The generation check covers RemoveAll in the meantime, and Contains covers rows
            // removed in any other way.
            if (generation == m_generation && Contains(prop))
                emit PropertyChanged(prop);
        },
        Qt::QueuedConnection);
}

void CPropListCtrl::UpdateDescription()
{
    const QModelIndex current = m_view->currentIndex();
    // With no current row the description is cleared.
    if (!current.isValid()) {
        m_description->clear();
        return;
    }
    const CGridProp* prop = m_model->Prop(current);
    // Both parts are escaped because the label shows them as rich text inside markup.
    m_description->setText(QString("<b>%1</b><br>%2").arg(prop->GetName().toHtmlEscaped(),
                                                         prop->GetDescription().toHtmlEscaped()));
}

// ---- parameter trees ------------------------------------------------------------------

CParamListCtrl::CParamListCtrl(QWidget* parent) : CPropListCtrl(true, parent) {}

CGridProp* CParamListCtrl::AddParamTree(IParam* node, CGridProp* parent)
{
    // An invisible node adds nothing and hands back parent, which is null at the top level.
    if (!node->IsVisible())
        return parent;
    auto group = std::make_unique<CGridProp>(QString::fromUtf8(node->GetName()), true);
    // Groups start expanded.
    group->Expand(true);
    for (int32_t i = 0; i < node->GetChildCount(); ++i) {
        IParam* child = node->GetChild(i);
        if (!child || !child->IsVisible())
            continue;
        // A child without a value becomes a nested group under this one, recursively.
        if (!child->HasValue()) {
            AddParamTree(child, group.get());
            continue;
        }
        const QString name = QString::fromUtf8(child->GetName());
        // The binding is copied; the row writes through the target it names.
        const ParamValue binding = *child->GetValueRef();
        std::unique_ptr<CPropCtrl> prop;
        // An option list takes precedence over the value's type.
        if (const NameEntry* options = child->GetOptions())
            prop = std::make_unique<CEnumPropCtrl>(options, name);
        else
            prop = CPropCtrl::Create(binding, name);
        // Children whose tag has no row class are skipped.
        if (!prop)
            continue;
        // Range first, then the binding, then loading the value through it; ExchangeValue(false)
        // needs the binding already set.
        prop->TakeRange(child);
        prop->SetBinding(binding);
        prop->ExchangeValue(false);
        // Rows added to a disabled grid start disabled.
        if (!isEnabled())
            prop->Enable(false);
        group->AddSubItem(std::move(prop));
    }
    // Nested groups go under their parent. Only top-level nodes are remembered as roots for
    // snapshots.
    if (parent)
        return parent->AddSubItem(std::move(group));
    m_roots.push_back(node);
    return AddProperty(std::move(group));
}

void CParamListCtrl::ClearRoots()
{
    m_roots.clear();
}

// Walks depth first in child order, without checking visibility, and records each valued node's
// target, tag and current stored value.
void CParamListCtrl::TakeSnapshot(IParam* node, TSnapshot& out)
{
    for (int32_t i = 0; i < node->GetChildCount(); ++i) {
        IParam* child = node->GetChild(i);
        if (!child)
            continue;
        if (child->HasValue()) {
            const ParamValue binding = *child->GetValueRef();
            out.push_back({binding.m_target, binding.m_tag, ToVariant(binding)});
        }
        TakeSnapshot(child, out);
    }
}

// Walks in the same order as TakeSnapshot, using one entry per valued node. A node whose target or
// tag differs is not written, but its entry is still used, so later entries stay aligned when only
// bindings changed. The walk stops when the entries run out.
bool CParamListCtrl::Restore(IParam* node, const TSnapshot& values, size_t& next)
{
    bool matched = true;
    for (int32_t i = 0; i < node->GetChildCount() && next < values.size(); ++i) {
        IParam* child = node->GetChild(i);
        if (!child)
            continue;
        if (child->HasValue()) {
            const ParamValue binding = *child->GetValueRef();
            const TSaved& saved = values[next++];
            if (saved.target == binding.m_target && saved.tag == binding.m_tag)
                SetVariant(binding, saved.value);
            else
                matched = false;
        }
        // The recursion runs before the && so that it still runs after a mismatch.
        matched = Restore(child, values, next) && matched;
    }
    return matched;
}

bool CParamListCtrl::RestoreRoots(const TSnapshot& values)
{
    size_t next = 0;
    bool matched = true;
    for (IParam* root : m_roots)
        matched = Restore(root, values, next) && matched;
    // Leftover entries, as from a tree that has shrunk, also count as a mismatch.
    return matched && next == values.size();
}

bool CParamListCtrl::Revert()
{
    // The front snapshot holds the stored values from before the first recorded change. With the
    // mark at 0, the next change drops the whole history.
    if (m_history.empty())
        return false;
    m_mark = 0;
    CloseEditor();
    RestoreRoots(m_history.front());
    return true;
}

bool CParamListCtrl::RestoreAgain()
{
    if (m_history.empty())
        return false;
    // Writes the front snapshot again and returns true when it no longer matches the trees.
    return !RestoreRoots(m_history.front());
}

void CParamListCtrl::OnPropertyChanged(CGridProp* prop)
{
    // Without roots, for example when only AddProperty was used, no history is kept.
    if (!m_roots.empty()) {
        TSnapshot snapshot;
        for (IParam* root : m_roots)
            TakeSnapshot(root, snapshot);
        // Entries after the mark are dropped. The snapshot is taken before the base class writes
        // the new value, so each entry holds the storage as it was before that change.
        m_history.resize(m_mark);
        m_history.push_back(std::move(snapshot));
        m_mark = m_history.size();
    }
    CPropListCtrl::OnPropertyChanged(prop);
}
