// The statistics dialogs (see statdlgs.h). GUI thread only.
#include "host/dialogs/statdlgs.h"

#include "host/app/hostui.h"
#include "host/app/vantreldoc.h"
#include "host/dialogs/pointdlgs.h"
#include "host/dialogs/texts.h"
#include "host/models/statmodel.h"
#include "host/sink/callback.h"
#include "host/widgets/listctrlex.h"
#include "host/widgets/uitext.h"

#include <QDialogButtonBox>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using Model = CPointStatModel;

// Totals are laid out two per row, each taking a label column and a field column: total i goes to
// row i / 2 and columns (i % 2) * 2 and the next one, so the third total lands in row 1, columns 0
// and 1.
constexpr int kTotalsPerRow = 2;
constexpr int kListMinimumHeight = 260;
constexpr int kFieldMinimumWidth = 80;
// The dialog starts as wide as its columns plus the frame, scroll bar and margins.
constexpr int kListFrameWidth = 60;
constexpr int kDialogHeight = 420;
constexpr double kHeadingScale = 1.5;

QString CountText(uint64_t count)
{
    // The count is widened to unsigned long long for the variadic call.
    return PointDialog::Format(DialogTexts::kStatCountFormat, static_cast<unsigned long long>(count));
}

QString RateText(double percent)
{
    return PointDialog::Format(DialogTexts::kStatRateFormat, percent);
}

// A sunken field that shows a figure.
QLabel* NewField(const QString& text, QWidget* parent)
{
    auto* field = new QLabel(text, parent);
    field->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field->setMinimumWidth(kFieldMinimumWidth);
    return field;
}

// The fields are, in order, the caption, the point kind, the number and name column widths, the
// counter columns (title and width), and the totals (label, counter index and format).
const CStatPointDlg::TLayout kTelesignalLayout{
    DialogTexts::kStatYxCaption,
    kInfoYx,
    80,
    240,
    {{DialogTexts::kStatYxChanges, 80}, {DialogTexts::kStatYxSoe, 80}},
    {{DialogTexts::kStatTotalChanges, Model::kYxChanges, DialogTexts::kStatTimes},
     {DialogTexts::kStatTotalSoe, Model::kYxSoe, DialogTexts::kStatRecords}},
};

const CStatPointDlg::TLayout kTelemetryLayout{
    DialogTexts::kStatYcCaption,
    kInfoYc,
    80,
    240,
    {{DialogTexts::kStatYcOverUpper, 50},
     {DialogTexts::kStatYcUnderLower, 50},
     {DialogTexts::kStatYcSudden, 50},
     {DialogTexts::kStatYcUnchanged, 80}},
    {{DialogTexts::kStatTotalOverUpper, Model::kYcOverUpper, DialogTexts::kStatTimes},
     {DialogTexts::kStatTotalUnderLower, Model::kYcUnderLower, DialogTexts::kStatTimes},
     {DialogTexts::kStatTotalSudden, Model::kYcSudden, DialogTexts::kStatTimes},
     {DialogTexts::kStatTotalUnchanged, Model::kYcUnchanged, DialogTexts::kStatTimes}},
};

const CStatPointDlg::TLayout kTelecontrolLayout{
    DialogTexts::kStatYkCaption,
    kInfoYk,
    60,
    230,
    {{DialogTexts::kStatYkSelectOpen, 50},
     {DialogTexts::kStatYkExecuteOpen, 50},
     {DialogTexts::kStatYkSelectClose, 50},
     {DialogTexts::kStatYkExecuteClose, 50}},
    {{DialogTexts::kStatTotalSelectClose, Model::kYkSelectClose, DialogTexts::kStatTimes},
     {DialogTexts::kStatTotalSelectOpen, Model::kYkSelectOpen, DialogTexts::kStatTimes},
     {DialogTexts::kStatTotalExecuteClose, Model::kYkExecuteClose, DialogTexts::kStatTimes},
     {DialogTexts::kStatTotalExecuteOpen, Model::kYkExecuteOpen, DialogTexts::kStatTimes}},
};

// Any kind other than telesignal or telemetry is classified as telecontrol.
Model::Classify ClassifierOf(int32_t kind)
{
    switch (kind) {
    case kInfoYx:
        return &Model::ClassifyTelesignal;
    case kInfoYc:
        return &Model::ClassifyTelemetry;
    default:
        return &Model::ClassifyTelecontrol;
    }
}

// "确定" and "取消" close the dialog; the caller adds its own buttons in front.
QDialogButtonBox* NewCloseButtons(QDialog* dialog)
{
    return CDialogEx::NewOkCancel(dialog, Text(DialogTexts::kOk), Text(DialogTexts::kCancel));
}

} // namespace

CStatPointDlg::CStatPointDlg(CVantrelDoc* doc, const TLayout& layout, QWidget* parent)
    : CDialogEx(parent, Text(layout.caption))
    , m_doc(doc)
    , m_layout(layout)
    , m_model(new CPointStatModel(int(layout.counters.size()), ClassifierOf(layout.kind), this))
    , m_list(new CListCtrlEx(this))
{
    auto* totals = new QGridLayout;
    for (size_t i = 0; i < layout.totals.size(); ++i) {
        const TTotal& total = layout.totals[i];
        const int row = int(i) / kTotalsPerRow;
        const int column = int(i) % kTotalsPerRow * 2;
        totals->addWidget(new QLabel(Text(total.label), this), row, column);
        // Each total field starts by showing its format applied to 0, until Refresh fills it in.
        m_totalFields.push_back(NewField(PointDialog::Format(total.format, 0), this));
        totals->addWidget(m_totalFields.back(), row, column + 1);
    }

    m_list->SetOwnerModel(m_model);
    m_list->InsertColumn(Model::kNumberColumn, Text(DialogTexts::kStatNumber), layout.numberWidth);
    m_list->InsertColumn(Model::kNameColumn, Text(DialogTexts::kStatName), layout.nameWidth);
    int column = Model::kFirstCounterColumn;
    // Counter columns follow kFirstCounterColumn in layout order, matching the model's counter
    // columns.
    for (const auto& [title, width] : layout.counters)
        m_list->InsertColumn(column++, Text(title), width);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setMinimumHeight(kListMinimumHeight);

    QDialogButtonBox* buttons = NewCloseButtons(this);
    m_refresh = buttons->addButton(Text(DialogTexts::kStatRefresh), QDialogButtonBox::ActionRole);
    m_trace = buttons->addButton(Text(DialogTexts::kStatTrace), QDialogButtonBox::ActionRole);
    connect(m_refresh, &QPushButton::clicked, this, &CStatPointDlg::Refresh);

    auto* layoutBox = new QVBoxLayout(this);
    layoutBox->addLayout(totals);
    layoutBox->addWidget(m_list, 1);
    layoutBox->addWidget(buttons);
    // The starting width is the sum of the list's column widths over the model's columns, plus the
    // frame allowance. If these are the four telesignal columns, that gives 80 + 240 + 80 + 80 +
    // 60 = 540 pixels.
    int listWidth = 0;
    for (int i = 0; i < m_model->columnCount(); ++i)
        listWidth += m_list->ColumnWidth(i);
    resize(listWidth + kListFrameWidth, kDialogHeight);
    // The counts are filled once when the dialog is built; after that only "刷新" recounts.
    Refresh();
}

void CStatPointDlg::Refresh()
{
    // Only the protocol's first device is counted. Without a document, protocol or device, the
    // list and totals keep their previous contents.
    IProtocol* protocol = m_doc ? m_doc->GetProtocol() : nullptr;
    IDevice* device = protocol && protocol->GetDeviceCount() > 0 ? protocol->GetDevice(0) : nullptr;
    if (!device)
        return;
    CWaitCursor wait;
    CallBack* sink = m_doc->GetCallBack();
    // The callbacks capture the sink. Without one the event count is 0 and fetching fails, so the
    // recount sees no events.
    const Model::EventCount count = [sink] { return sink ? sink->GetEventCount() : 0; };
    const Model::FetchEvent fetch = [sink](int index, EventRecord& record) {
        return sink && sink->GetEvent(index, record);
    };
    // The points counted are the device's points of the layout's kind.
    m_model->Recount(device->GetInfoMgr(m_layout.kind), count, fetch);
    ShowTotals();
}

void CStatPointDlg::ShowTotals()
{
    for (size_t i = 0; i < m_totalFields.size(); ++i) {
        const TTotal& total = m_layout.totals[i];
        // Each field shows the model total at its layout counter index, using that total's own
        // format.
        m_totalFields[i]->setText(PointDialog::Format(total.format, int(m_model->Totals()[size_t(total.counter)])));
    }
}

CStatYXDlg::CStatYXDlg(CVantrelDoc* doc, QWidget* parent) : CStatPointDlg(doc, kTelesignalLayout, parent) {}

CStatYCDlg::CStatYCDlg(CVantrelDoc* doc, QWidget* parent) : CStatPointDlg(doc, kTelemetryLayout, parent) {}

CStatYKDlg::CStatYKDlg(CVantrelDoc* doc, QWidget* parent) : CStatPointDlg(doc, kTelecontrolLayout, parent) {}

CStatChannelDlg::CStatChannelDlg(CVantrelDoc* doc, QWidget* parent)
    : CDialogEx(parent, Text(DialogTexts::kStatChannelCaption)), m_doc(doc)
{
    auto* heading = new QLabel(Text(DialogTexts::kStatChannelCaption), this);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    // The heading repeats the caption, bold and one and a half times the font's point size.
    headingFont.setPointSizeF(headingFont.pointSizeF() * kHeadingScale);
    heading->setFont(headingFont);
    heading->setAlignment(Qt::AlignCenter);

    auto* group = new QGroupBox(Text(DialogTexts::kStatChannelTotal), this);
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(Text(DialogTexts::kStatSend), group), 0, 1, Qt::AlignCenter);
    grid->addWidget(new QLabel(Text(DialogTexts::kStatReceive), group), 0, 2, Qt::AlignCenter);
    // Row titles follow the field rows in order; the row at kRateRow shows a percentage and every
    // other row a count.
    const char* const kRowTitles[kRows] = {
        DialogTexts::kStatGoodFrames,    DialogTexts::kStatFormatErrors, DialogTexts::kStatChecksumErrors,
        DialogTexts::kStatHeaderErrors,  DialogTexts::kStatOtherErrors,  DialogTexts::kStatSum,
        DialogTexts::kStatErrorRate,
    };
    for (int row = 0; row < kRows; ++row) {
        grid->addWidget(new QLabel(Text(kRowTitles[row]), group), row + 1, 0);
        for (int column = 0; column < kColumns; ++column) {
            // Every field starts at zero, the rate row in the rate format, so a missing sink still
            // leaves readable fields.
            m_fields[row][column] = NewField(row == kRateRow ? RateText(0.0) : CountText(0), group);
            grid->addWidget(m_fields[row][column], row + 1, column + 1);
        }
    }

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(group);
    layout->addWidget(NewCloseButtons(this));
    UpdateControls();
}

void CStatChannelDlg::UpdateControls()
{
    // Without a document or sink, the fields keep the values they already show.
    CallBack* sink = m_doc ? m_doc->GetCallBack() : nullptr;
    if (!sink)
        return;
    const ByteCounters counters = sink->GetByteCounters();
    // Direction 0 is what the station received; every other direction what it sent.
    const uint64_t bytes[kColumns] = {counters.otherBytes, counters.bytes};
    const uint64_t errors[kColumns] = {counters.otherErrorBytes, counters.errorBytes};
    for (int column = 0; column < kColumns; ++column) {
        // Field column 0 sits under the send heading and column 1 under receive. Each column's sum
        // shows its byte count, and its rate comes from that same column's bytes and error bytes.
        m_fields[kSumRow][column]->setText(CountText(bytes[column]));
        m_fields[kRateRow][column]->setText(RateText(ErrorPercent(bytes[column], errors[column])));
    }
}
