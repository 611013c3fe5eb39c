/*
 * Runs the modeless frame-filter dialog over its own CLiveFilter, which holds the bound project,
 * the expression and the matches. TModel reads each match by row only when a cell is drawn, and a
 * timer calls Refresh every kRefreshMs to resize the row count to the filter's held count and
 * repaint. Apply checks and sets the expression, Stop clears it, and UpdateControls enables either
 * the editing buttons or Stop depending on IsFiltering. The builder, CFrameFilterExprDlg, lists
 * the filter's criteria trees under its lock and composes one comparison, which Build appends to
 * the expression edit. Choosing a row shows its record only after IsSameRecord confirms it against
 * the sink.
 */
#include "host/dialogs/framefilterdlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "host/dialogs/framedlgtexts.h"
#include "host/dialogs/framerecordlist.h"
#include "host/models/ownerdatamodel.h"
#include "host/params/paramconv.h"
#include "host/sink/callback.h"
#include "host/widgets/messagebox.h"
#include "host/widgets/paramtreectrl.h"
#include "host/widgets/uitext.h"

namespace {

// The relations the builder offers; "包含" and "匹配" are left out, the language has no
// operator for them.
const char* const kRelations[] = {FrameDlgText::kNoRelation, "==", ">", "<", ">=", "<="};

} // namespace

// The matches of the live filter, one row each, read when drawn.
class CFrameFilterDlg::TModel : public COwnerDataModel {
public:
    // Keeps a reference to the dialog's filter, so the destructor must delete this model before
    // the filter is detached or destroyed.
    TModel(CLiveFilter& filter, QObject* parent) : COwnerDataModel(parent), m_filter(filter) {}

    QVariant data(const QModelIndex& index, int role) const override
    {
        // Only column 0 gets an icon. Downlink shows a right arrow, uplink a left arrow, and any
        // other direction shows none.
        if (role == Qt::DecorationRole && index.column() == 0) {
            LiveFilterMatch match;
            // When the filter has no match for this row, the cell gets no icon.
            if (!m_filter.GetMatch(index.row(), match))
                return {};
            if (match.direction == kDownlink)
                return QApplication::style()->standardIcon(QStyle::SP_ArrowRight);
            if (match.direction == kUplink)
                return QApplication::style()->standardIcon(QStyle::SP_ArrowLeft);
            return {};
        }
        return COwnerDataModel::data(index, role);
    }

protected:
    // Every cell is read from the filter at draw time, so nothing is cached in the model itself.
    QString CellText(int row, int column) const override
    {
        LiveFilterMatch match;
        if (!m_filter.GetMatch(row, match))
            return {};
        // Column 0 shows the match time. Any other column shows the summary.
        return column == 0 ? QString::fromStdString(match.time.Format()) : QString::fromStdString(match.summary);
    }

private:
    CLiveFilter& m_filter;
};

CFrameFilterDlg::CFrameFilterDlg(QWidget* parent)
    : CDialogEx(parent, Text(FrameDlgText::kFilterCaption))
    , m_expression(new QLineEdit(this))
    , m_build(new QPushButton(Text(FrameDlgText::kExpression), this))
    , m_clear(new QPushButton(Text(FrameDlgText::kClear), this))
    , m_apply(new QPushButton(Text(FrameDlgText::kApply), this))
    , m_stop(new QPushButton(Text(FrameDlgText::kStop), this))
    , m_model(new TModel(m_filter, this))
    , m_list(new CFrameRecordList(m_model, this))
    , m_status(new QLabel(this))
    , m_timer(new QTimer(this))
{
    // Modeless: the dialog stays usable beside the main window, and closeEvent only hides it.
    setModal(false);
    // With auto-default off, a focused push button does not take Enter as a click. Enter then
    // reaches keyPressEvent, which applies the expression.
    for (QPushButton* button : {m_build, m_clear, m_apply, m_stop})
        button->setAutoDefault(false);
    connect(m_list, &CFrameRecordList::RowChosen, this, &CFrameFilterDlg::OnCurrentRow);
    connect(m_build, &QPushButton::clicked, this, &CFrameFilterDlg::Build);
    connect(m_clear, &QPushButton::clicked, this, &CFrameFilterDlg::ClearAll);
    connect(m_apply, &QPushButton::clicked, this, &CFrameFilterDlg::Apply);
    connect(m_stop, &QPushButton::clicked, this, &CFrameFilterDlg::Stop);
    connect(m_timer, &QTimer::timeout, this, &CFrameFilterDlg::Refresh);
    // From here on, Refresh runs every 500 ms for as long as the timer lives.
    m_timer->start(kRefreshMs);

    auto* row = new QHBoxLayout;
    row->addWidget(m_expression, 1);
    row->addWidget(m_build);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_status, 1);
    buttons->addWidget(m_clear);
    buttons->addWidget(m_apply);
    buttons->addWidget(m_stop);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    resize(520, 420);
    // Fills the counts in the status line at once and sets the buttons to match the current
    // filtering state, without waiting for the first timer tick.
    Refresh();
    UpdateControls();
}

CFrameFilterDlg::~CFrameFilterDlg()
{
    // The timer is stopped first so that Refresh cannot fire while the list and model are being
    // torn down.
    m_timer->stop();
    // The list and its model read the live filter: they go before it.
    delete m_list;
    delete m_model;
    // The filter is detached only once nothing that reads it is left.
    m_filter.Detach();
}

void CFrameFilterDlg::SetDocument(CallBack* sink, IProtocol* protocol)
{
    // Nulls in both arguments unbind the filter. Any other pair, even with one null, goes to
    // Attach.
    if (sink == nullptr && protocol == nullptr)
        m_filter.Detach();
    else
        m_filter.Attach(sink, protocol);
    // Attaching can leave the filter filtering, so the edit is locked or unlocked to match that
    // state.
    m_expression->setEnabled(!m_filter.IsFiltering());
    UpdateControls();
}

void CFrameFilterDlg::Apply()
{
    // Without a bound sink there is nothing to filter, and the click is ignored.
    if (m_filter.GetSink() == nullptr)
        return;
    const std::string text = m_expression->text().toStdString();
    // CheckExpression returns an error text, or null when the expression is accepted. On error the
    // text is shown and focus goes back to the edit for correction.
    if (const char* error = m_filter.CheckExpression(text)) {
        MessageBox::Show(Text(error), QMessageBox::Ok, QMessageBox::Warning);
        m_expression->setFocus();
        return;
    }
    m_filter.SetExpression(&text);
    // The expression cannot be edited while it is in force. Stop unlocks it again.
    m_expression->setEnabled(false);
    UpdateControls();
}

void CFrameFilterDlg::Stop()
{
    // A null expression ends filtering.
    m_filter.SetExpression(nullptr);
    m_expression->setEnabled(true);
    UpdateControls();
}

void CFrameFilterDlg::Build()
{
    CFrameFilterExprDlg builder(m_filter, this);
    // The builder's text is appended right after the current text, with nothing put between them.
    // For example, "a" followed by "b.c  ==  1" gives "ab.c  ==  1".
    if (builder.exec() == QDialog::Accepted)
        m_expression->setText(m_expression->text() + builder.Expression());
}

void CFrameFilterDlg::ClearAll()
{
    m_expression->clear();
    // The model's rows are dropped and the filter is cleared. Refresh then re-reads the counts, so
    // the row count and the status line agree again.
    m_model->DeleteAllItems();
    m_filter.Clear();
    Refresh();
}

QString CFrameFilterDlg::StatusText()
{
    const LiveFilterCounts counts = m_filter.GetCounts();
    // The arguments are total, matched, total minus matched, and held. Total is cast to int32_t
    // before the subtraction. With total 10, matched 3 and held 3, they are 10, 3, 7 and 3.
    return QString::asprintf(FrameDlgText::kFilterStatus, counts.total, counts.matched,
                             int32_t(counts.total) - counts.matched, counts.held);
}

void CFrameFilterDlg::Refresh()
{
    // The row count follows the filter's held count and is reset only when it differs. The
    // viewport repaint still makes every visible row re-read its match on each tick.
    const int held = m_filter.GetCounts().held;
    if (held != m_model->ItemCount())
        m_model->SetItemCount(held);
    m_list->viewport()->update();
    m_status->setText(StatusText());
}

void CFrameFilterDlg::UpdateControls()
{
    // While filtering, only Stop is enabled. Otherwise Build, Clear and Apply are enabled and Stop
    // is not.
    const bool filtering = m_filter.IsFiltering();
    m_build->setEnabled(!filtering);
    m_clear->setEnabled(!filtering);
    m_apply->setEnabled(!filtering);
    m_stop->setEnabled(filtering);
}

void CFrameFilterDlg::closeEvent(QCloseEvent* event)
{
    // The close box only hides the dialog and clears the open flag. Ignoring the event keeps the
    // dialog object and its filter alive.
    m_open = false;
    hide();
    event->ignore();
}

void CFrameFilterDlg::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter applies only while not filtering, and is swallowed otherwise.
        if (!m_filter.IsFiltering())
            Apply();
        return;
    case Qt::Key_Escape:
        // Escape stops filtering and returns without reaching the base class, so QDialog's own
        // Escape handling, which rejects the dialog, never runs.
        Stop();
        return;
    default:
        CDialogEx::keyPressEvent(event);
    }
}

void CFrameFilterDlg::OnCurrentRow(int row)
{
    LiveFilterMatch match;
    CallBack* sink = m_filter.GetSink();
    // Nothing is shown without a sink, a match for the row, or a show callback.
    if (sink == nullptr || !m_filter.GetMatch(row, match) || !m_show)
        return;
    // The record is shown only when IsSameRecord accepts the match's page, index, time and summary
    // against the sink.
    if (IsSameRecord(*sink, match.page, match.index, match.time, match.summary))
        m_show(match.page, match.index);
}

CFrameFilterExprDlg::CFrameFilterExprDlg(CLiveFilter& filter, QWidget* parent)
    : CDialogEx(parent, Text(FrameDlgText::kBuilderCaption))
    , m_filter(filter)
    , m_tree(new CParamTreeCtrl(this))
    , m_relation(new QComboBox(this))
    , m_options(new QComboBox(this))
    , m_value(new QLineEdit(this))
    , m_expression(new QLineEdit(this))
{
    {
        // The lock is held only inside this block, while the filter's entries are walked and their
        // trees inserted. Entries without a tree are skipped.
        auto lock = m_filter.Lock();
        for (const FilterEntry& entry : m_filter.Filters()) {
            if (entry.tree == nullptr)
                continue;
            QTreeWidgetItem* root = m_tree->InsertParam(entry.tree, nullptr, CParamTreeCtrl::kNameAndText);
            root->setExpanded(true);
        }
    }
    // Item 0 is the "no relation" text, which Rebuild treats as "name only".
    for (const char* relation : kRelations)
        m_relation->addItem(Text(relation));
    // Stays disabled until OnNode picks a node that has options.
    m_options->setEnabled(false);
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { OnNode(current); });
    // Uses activated, which fires only on a user's pick, so clearing and refilling the options in
    // OnNode does not overwrite the value.
    connect(m_options, qOverload<int>(&QComboBox::activated), this, &CFrameFilterExprDlg::OnOption);
    connect(m_relation, qOverload<int>(&QComboBox::currentIndexChanged), this, &CFrameFilterExprDlg::Rebuild);
    // textEdited fires only on user typing. The setText calls in OnNode and OnOption therefore do
    // not trigger Rebuild; those methods call Rebuild themselves.
    connect(m_value, &QLineEdit::textEdited, this, &CFrameFilterExprDlg::Rebuild);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(Text(FrameDlgText::kOk), QDialogButtonBox::AcceptRole);
    buttons->addButton(Text(FrameDlgText::kCancel), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* form = new QFormLayout;
    form->addRow(Text(FrameDlgText::kRelation), m_relation);
    form->addRow(Text(FrameDlgText::kOptions), m_options);
    form->addRow(Text(FrameDlgText::kValue), m_value);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tree, 1);
    layout->addLayout(form);
    layout->addWidget(m_expression);
    layout->addWidget(buttons);
    resize(460, 480);
}

QString CFrameFilterExprDlg::Expression() const
{
    return m_expression->text();
}

void CFrameFilterExprDlg::OnNode(QTreeWidgetItem* item)
{
    // The old options are cleared first. A tree item with no parameter returns here and leaves the
    // value, name and expression as they were.
    m_options->clear();
    IParam* node = CParamTreeCtrl::ParamOf(item);
    if (node == nullptr)
        return;
    QString value;
    {
        // The bound value is read under the filter's lock. Only tags up to kTagList are converted,
        // and a failed conversion leaves the value field empty.
        auto lock = m_filter.Lock();
        const ParamValue* binding = node->GetValueRef();
        std::string text;
        if (binding != nullptr && binding->m_tag <= kTagList && ToVariant(*binding).ToText(text) == VarResult::Ok)
            value = QString::fromStdString(text);
    }
    m_value->setText(value);
    const NameEntry* options = node->GetOptions();
    m_options->setEnabled(options != nullptr && options->m_text != nullptr);
    // The options array ends at the first entry whose text is null. Each item carries its key as
    // an int.
    for (const NameEntry* o = options; o != nullptr && o->m_text != nullptr; ++o)
        m_options->addItem(QString::fromUtf8(o->m_text), QVariant(int(o->m_key)));
    QStringList names;
    // Walks from the chosen item up to the root and puts each name in front. An item without a
    // parameter or a name gives an empty part, so a leaf under an unnamed middle item becomes
    // "root..leaf".
    for (QTreeWidgetItem* at = item; at != nullptr; at = at->parent()) {
        IParam* param = CParamTreeCtrl::ParamOf(at);
        names.prepend(QString::fromUtf8(param != nullptr && param->GetName() != nullptr ? param->GetName() : ""));
    }
    m_name = names.join(QLatin1Char('.'));
    Rebuild();
}

void CFrameFilterExprDlg::OnOption(int index)
{
    if (index < 0)
        return;
    // The value becomes the option's key in decimal. A key of 3 gives "3".
    m_value->setText(QString::asprintf("%ld", long(m_options->itemData(index).toInt())));
    Rebuild();
}

void CFrameFilterExprDlg::Rebuild()
{
    QString expression = m_name;
    // At index 0 the expression is the name alone. Otherwise it is name, two spaces, relation, two
    // spaces and value, as in "a.b  >=  5".
    if (m_relation->currentIndex() > 0)
        expression += QStringLiteral("  ") + m_relation->currentText() + QStringLiteral("  ") + m_value->text();
    m_expression->setText(expression);
}
