// Point-table import dialog (see inportdlg.h). GUI thread only.
#include "host/dialogs/inportdlg.h"

#include "host/app/hostui.h"
#include "host/app/vantreldoc.h"
#include "host/models/ownerdatamodel.h"
#include "host/pointtable/pointtabletexts.h"
#include "host/pointtable/workbook.h"
#include "host/widgets/listctrlex.h"
#include "host/widgets/messagebox.h"
#include "host/widgets/uitext.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kNumberWidth = 100;
constexpr int kNameWidth = 300;
constexpr int kCoefficientWidth = 100;
// The coefficient column is the third preview column and exists only for telemetry.
constexpr int kCoefficientColumnIndex = 2;

} // namespace

// The preview: one row per record, texts made when a row is shown.
class CInportDlg::TPreviewModel : public COwnerDataModel {
public:
    // Keeps a reference to the dialog's record vector, so rows always show its current contents.
    TPreviewModel(const std::vector<ImportRecord>& records, QObject* parent)
        : COwnerDataModel(parent), m_records(records)
    {
    }

protected:
    QString CellText(int row, int column) const override
    {
        if (row < 0 || size_t(row) >= m_records.size())
            return {};
        const ImportRecord& record = m_records[size_t(row)];
        switch (column) {
        case 0:
            return QString::fromStdString(FormatText(PointTableTexts::kNumberFormat, long(record.number)));
        case 1:
            return QString::fromStdString(record.name);
        case kCoefficientColumnIndex:
            return QString::fromStdString(FormatText(PointTableTexts::kCoefficientFormat, record.coefficient));
        default:
            return {};
        }
    }

private:
    const std::vector<ImportRecord>& m_records;
};

CInportDlg::CInportDlg(CVantrelDoc* document, int32_t kind, QWidget* parent)
    : CInportDlg(document, nullptr, kind, parent)
{
}

CInportDlg::CInportDlg(IDevice* device, int32_t kind, QWidget* parent) : CInportDlg(nullptr, device, kind, parent)
{
}

// Callers set either the document or the device, and the other stays null. accept prefers the
// device when both are set.
CInportDlg::CInportDlg(CVantrelDoc* document, IDevice* device, int32_t kind, QWidget* parent)
    : CDialogEx(parent, Text(PointTableTexts::kImportCaption))
    , m_document(document)
    , m_device(device)
    , m_kind(kind)
    , m_file(new QLineEdit(this))
    , m_browse(new QPushButton(Text(PointTableTexts::kBrowse), this))
    , m_sheets(new QComboBox(this))
    , m_kinds(new QComboBox(this))
    , m_numberColumn(new QLineEdit(QStringLiteral("A"), this))
    , m_nameColumn(new QLineEdit(QStringLiteral("B"), this))
    , m_coefficientColumn(new QLineEdit(QStringLiteral("C"), this))
    , m_coefficientLabel(new QLabel(Text(PointTableTexts::kCoefficientColumn), this))
    , m_list(new CListCtrlEx(this))
    , m_model(new TPreviewModel(m_records, this))
    , m_clear(new QPushButton(Text(PointTableTexts::kClear), this))
    , m_refresh(new QPushButton(Text(PointTableTexts::kRefresh), this))
    , m_import(new QPushButton(Text(PointTableTexts::kImport), this))
    , m_end(new QPushButton(Text(PointTableTexts::kEnd), this))
{
    auto* group = new QGroupBox(Text(PointTableTexts::kWorkbookGroup), this);
    auto* form = new QFormLayout(group);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(m_file, 1);
    fileRow->addWidget(m_browse);
    form->addRow(Text(PointTableTexts::kFileName), fileRow);
    form->addRow(Text(PointTableTexts::kSheetName), m_sheets);
    form->addRow(Text(PointTableTexts::kKind), m_kinds);
    auto* columns = new QHBoxLayout;
    columns->addWidget(new QLabel(Text(PointTableTexts::kNumberColumn), group));
    columns->addWidget(m_numberColumn);
    columns->addWidget(new QLabel(Text(PointTableTexts::kNameColumn), group));
    columns->addWidget(m_nameColumn);
    columns->addWidget(m_coefficientLabel);
    columns->addWidget(m_coefficientColumn);
    columns->addStretch(1);
    form->addRow(columns);
    for (QLineEdit* field : {m_numberColumn, m_nameColumn, m_coefficientColumn})
        field->setMaximumWidth(60);

    m_list->SetOwnerModel(m_model);
    m_list->InsertColumn(0, Text(PointTableTexts::kNumber), kNumberWidth);
    m_list->InsertColumn(1, Text(PointTableTexts::kName), kNameWidth);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_clear);
    buttons->addWidget(m_refresh);
    buttons->addStretch(1);
    buttons->addWidget(m_import);
    buttons->addWidget(m_end);
    m_import->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    resize(560, 480);

    for (const char* name : {PointTableTexts::kTelemetry, PointTableTexts::kTelesignal, PointTableTexts::kTelecontrol})
        m_kinds->addItem(Text(name));
    // The kind list must stay in the order that makes index + 1 equal to the kind, because
    // SelectedKind relies on that. A fixed kind locks the list on the item at index kind - 1.
    const bool fixed = m_kind == kInfoYc || m_kind == kInfoYx || m_kind == kInfoYk;
    m_kinds->setCurrentIndex(fixed ? m_kind - 1 : 0);
    m_kinds->setEnabled(!fixed);
    // Called directly, before any connections exist, so the coefficient field and the preview
    // column start out matching the kind. The setCurrentIndex above also ran before the
    // connection, so it triggered nothing.
    OnKindChanged();

    connect(m_browse, &QPushButton::clicked, this, &CInportDlg::OnBrowse);
    connect(m_sheets, &QComboBox::currentIndexChanged, this, &CInportDlg::OnSheetChanged);
    connect(m_kinds, &QComboBox::currentIndexChanged, this, &CInportDlg::OnKindChanged);
    for (QLineEdit* field : {m_numberColumn, m_nameColumn, m_coefficientColumn})
        connect(field, &QLineEdit::textEdited, this, &CInportDlg::Query);
    connect(m_clear, &QPushButton::clicked, this, &CInportDlg::OnClear);
    // Refresh re-reads the chosen sheet through the same path as picking it.
    connect(m_refresh, &QPushButton::clicked, this, &CInportDlg::OnSheetChanged);
    // Import runs accept and End closes the dialog.
    connect(m_import, &QPushButton::clicked, this, &CInportDlg::accept);
    connect(m_end, &QPushButton::clicked, this, &CInportDlg::reject);
}

CInportDlg::~CInportDlg() = default;

int32_t CInportDlg::SelectedKind() const
{
    // Maps the list's 0-based index to the 1-based kind.
    return m_kinds->currentIndex() + 1;
}

void CInportDlg::OnBrowse()
{
    QFileDialog dialog(this, Text(PointTableTexts::kOpenTitle));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({Text(PointTableTexts::kExcelFilter), Text(PointTableTexts::kAllFilter)});
    // A cancelled file dialog, or one with no selection, leaves the current workbook as it is.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    BrowseTo(dialog.selectedFiles().constFirst());
}

void CInportDlg::BrowseTo(const QString& path)
{
    {
        // Signals are blocked so that emptying the sheet list does not run OnSheetChanged. The
        // blocker ends with this block.
        const QSignalBlocker quiet(m_sheets);
        m_sheets->clear();
    }
    m_workbookPath = path;
    // The path is kept even when opening fails. The sheet is cleared, so Query reads nothing until
    // a sheet is picked.
    m_sheet.clear();
    m_file->setText(path);
    std::string error;
    const std::unique_ptr<CWorkbook> book = CWorkbook::Open(path.toStdString(), error);
    if (!book) {
        MessageBox::Show(QString::fromStdString(error));
        return;
    }
    const QSignalBlocker quiet(m_sheets);
    for (const std::string& name : book->SheetNames())
        m_sheets->addItem(QString::fromStdString(name));
    // No sheet starts out selected. The user's first pick emits currentIndexChanged and loads that
    // sheet.
    m_sheets->setCurrentIndex(-1);
}

void CInportDlg::OnSheetChanged()
{
    // Index -1 means no sheet is chosen, and is ignored.
    if (m_sheets->currentIndex() < 0)
        return;
    m_sheet = m_sheets->currentText();
    Query();
}

void CInportDlg::OnKindChanged()
{
    const bool telemetry = SelectedKind() == kInfoYc;
    m_coefficientColumn->setVisible(telemetry);
    m_coefficientLabel->setVisible(telemetry);
    // The third preview column is inserted only when the model has fewer than 3 columns, and
    // deleted only when it has more than 2. Repeated kind changes therefore never add or remove it
    // twice.
    if (telemetry && m_model->columnCount() < 3)
        m_list->InsertColumn(kCoefficientColumnIndex, Text(PointTableTexts::kCoefficient), kCoefficientWidth);
    else if (!telemetry && m_model->columnCount() > kCoefficientColumnIndex)
        m_list->DeleteColumn(kCoefficientColumnIndex);
}

bool CInportDlg::ColumnOf(QLineEdit* field, uint32_t& index)
{
    // An illegal name shows a message. An empty name fails quietly, so the preview just stays
    // empty.
    switch (PointTable::ParseColumnName(field->text().toStdString(), index)) {
    case PointTable::ColumnName::kAccepted:
        return true;
    case PointTable::ColumnName::kIllegal:
        MessageBox::Show(Text(PointTableTexts::kIllegalColumn));
        return false;
    case PointTable::ColumnName::kEmpty:
        return false;
    }
    return false;
}

void CInportDlg::Query()
{
    // The preview is emptied first, so any early return below leaves it empty.
    m_model->DeleteAllItems();
    m_records.clear();
    const int32_t kind = SelectedKind();
    uint32_t number = 0;
    uint32_t name = 0;
    uint32_t coefficient = 0;
    // Columns are checked in the order number, coefficient (telemetry only), then name. The first
    // failure stops the rest, so at most one message appears.
    if (!ColumnOf(m_numberColumn, number) || (kind == kInfoYc && !ColumnOf(m_coefficientColumn, coefficient)) ||
        !ColumnOf(m_nameColumn, name))
        return;
    // Nothing to read before a workbook and a sheet have been chosen.
    if (m_workbookPath.isEmpty() || m_sheet.isEmpty())
        return;
    std::string error;
    // The workbook is opened again on every query, so edits saved to the file since the last query
    // show up.
    const std::unique_ptr<CWorkbook> book = CWorkbook::Open(m_workbookPath.toStdString(), error);
    std::vector<TSheetRow> rows;
    const bool read = book && book->ReadColumns(m_sheet.toStdString(),
                                                PointTable::QueryColumns(kind, number, name, coefficient), rows, error);
    // Records are built from whatever rows were gathered, even when reading failed, and the read
    // error is shown after the list is filled.
    m_records = PointTable::RecordsOf(rows, kind);
    m_model->SetItemCount(int(m_records.size()));
    if (!read)
        MessageBox::Show(QString::fromStdString(error));
}

void CInportDlg::OnClear()
{
    m_model->DeleteAllItems();
    m_records.clear();
}

void CInportDlg::accept()
{
    // With nothing to import the dialog stays open and shows a message.
    if (m_records.empty()) {
        MessageBox::Show(Text(PointTableTexts::kNothingToImport));
        return;
    }
    const int32_t kind = SelectedKind();
    if (m_device != nullptr) {
        Apply(m_device, kind);
    } else if (m_document != nullptr) {
        CWaitCursor wait;
        if (IProtocol* protocol = m_document->GetProtocol()) {
            // Devices are visited from index 0 until GetDevice returns null, and each one gets the
            // same records.
            for (int32_t d = 0; IDevice* device = protocol->GetDevice(d); ++d)
                Apply(device, kind);
        }
    }
    // Success is reported, but the dialog stays open; End closes it.
    MessageBox::Show(Text(PointTableTexts::kImportDone));
}

void CInportDlg::Apply(IDevice* device, int32_t kind)
{
    // Writes the previewed records of the given kind into the device.
    PointTable::ApplyRecords(device, kind, m_records);
}
