/*
 * Holds three frame dialogs built on a callback sink and a protocol object, plus a shared
 * time-range box. The export dialog writes recorded frames to a text file, choosing all of them, a
 * page span, a page count or a time range. The import dialog feeds typed text, or a whole file's
 * decoded text, through a format template. The playback dialog feeds a record file, whole or
 * within a time range. Each OK does its work under a wait cursor and stays open with a warning
 * when the work fails; the time-range box turns local date-times into CTimeVal bounds through
 * LocalTimeStamp.
 */
#include "host/dialogs/commdatadlg.h"

#include <QButtonGroup>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "host/app/hostui.h"
#include "host/dialogs/framedlgtexts.h"
#include "host/filter/filtertexts.h"
#include "host/filter/frametext.h"
#include "host/widgets/messagebox.h"
#include "host/widgets/uitext.h"

// Copies the calendar fields into a struct tm, with years counted from 1900 and months from 0
// (month 3 becomes 2), and lets CTimeVal read it as local time; milliseconds are dropped.
CTimeVal LocalTimeStamp(const QDateTime& when)
{
    tm local = {};
    local.tm_year = when.date().year() - 1900;
    local.tm_mon = when.date().month() - 1;
    local.tm_mday = when.date().day();
    local.tm_hour = when.time().hour();
    local.tm_min = when.time().minute();
    local.tm_sec = when.time().second();
    CTimeVal time(0, 0);
    time.FromLocalTime(local);
    return time;
}

namespace {

QDialogButtonBox* OkCancel(QDialog* dialog)
{
    return CDialogEx::NewOkCancel(dialog, Text(FrameDlgText::kOk), Text(FrameDlgText::kCancel));
}

QSpinBox* PageBox(QWidget* parent)
{
    auto* box = new QSpinBox(parent);
    // Pages 0 to 1000000, starting at 1.
    box->setRange(0, 1000000);
    box->setValue(1);
    return box;
}

} // namespace

// Starts one hour before now and ends now, with an hour as the duration; the end-time choice is
// checked.
CTimeRangeBox::CTimeRangeBox(QWidget* parent)
    : QWidget(parent)
    , m_start(new QDateTimeEdit(QDateTime::currentDateTime().addSecs(-3600), this))
    , m_endChoice(new QRadioButton(Text(FrameDlgText::kEndTime), this))
    , m_durationChoice(new QRadioButton(Text(FrameDlgText::kDuration), this))
    , m_end(new QDateTimeEdit(QDateTime::currentDateTime(), this))
    , m_duration(new QSpinBox(this))
{
    for (QDateTimeEdit* picker : {m_start, m_end}) {
        picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        picker->setCalendarPopup(true);
    }
    // Up to 366 days in seconds.
    m_duration->setRange(0, 366 * 24 * 3600);
    m_duration->setValue(3600);
    m_duration->setSuffix(Text(FrameDlgText::kDurationSuffix));
    m_endChoice->setChecked(true);
    // Only this button is connected: the two buttons share a parent and are auto-exclusive, so
    // checking the duration button also toggles this one.
    connect(m_endChoice, &QRadioButton::toggled, this, &CTimeRangeBox::UpdateEnabling);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(new QLabel(Text(FrameDlgText::kStartTime), this), 0, 0);
    grid->addWidget(m_start, 0, 1);
    grid->addWidget(m_endChoice, 1, 0);
    grid->addWidget(m_end, 1, 1);
    grid->addWidget(m_durationChoice, 2, 0);
    grid->addWidget(m_duration, 2, 1);
    UpdateEnabling();
}

FrameTimeRange CTimeRangeBox::Range() const
{
    FrameTimeRange range;
    // Always limited; start and end are both set below.
    range.limited = true;
    range.start = LocalTimeStamp(m_start->dateTime());
    if (m_endChoice->isChecked()) {
        range.end = LocalTimeStamp(m_end->dateTime());
    } else {
        range.end = range.start;
        // With the duration chosen, the end is the start plus the seconds: 10:00:00 and 3600 give
        // 11:00:00.
        range.end.m_seconds += m_duration->value();
    }
    // The end covers its whole last second, e.g. up to 11:00:00.999999.
    range.end.m_microseconds = 999999;
    return range;
}

void CTimeRangeBox::SetEnabled(bool enabled)
{
    // Kept so that re-enabling restores the end-or-duration rule.
    m_enabled = enabled;
    UpdateEnabling();
}

void CTimeRangeBox::UpdateEnabling()
{
    m_start->setEnabled(m_enabled);
    m_endChoice->setEnabled(m_enabled);
    m_durationChoice->setEnabled(m_enabled);
    m_end->setEnabled(m_enabled && m_endChoice->isChecked());
    m_duration->setEnabled(m_enabled && !m_endChoice->isChecked());
}

CCommDataExportDlg::CCommDataExportDlg(CallBack* sink, QWidget* parent)
    : CDialogEx(parent, Text(FrameDlgText::kExportCaption))
    , m_sink(sink)
    , m_all(new QRadioButton(Text(FrameDlgText::kExportAll), this))
    , m_pages(new QRadioButton(Text(FrameDlgText::kExportPages), this))
    , m_time(new QRadioButton(Text(FrameDlgText::kExportTime), this))
    , m_startPage(PageBox(this))
    , m_endPageChoice(new QRadioButton(Text(FrameDlgText::kEndPage), this))
    , m_pageCountChoice(new QRadioButton(Text(FrameDlgText::kPageCount), this))
    , m_endPage(PageBox(this))
    , m_pageCount(PageBox(this))
    , m_timeRange(new CTimeRangeBox(this))
{
    // A save dialog that appends .txt when no suffix is typed; cancel or no selection gives an
    // empty string.
    m_chooser = [this] {
        QFileDialog dialog(this, Text(FrameDlgText::kExportTitle), QString(), Text(FrameDlgText::kTextFilter));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().front()
                                                                                       : QString();
    };
    // Two groups keep the scope choice and the page-end choice exclusive apart; all these buttons
    // share the dialog as parent and would otherwise form one set.
    auto* scope = new QButtonGroup(this);
    for (QRadioButton* choice : {m_all, m_pages, m_time})
        scope->addButton(choice);
    auto* pageEnd = new QButtonGroup(this);
    pageEnd->addButton(m_endPageChoice);
    pageEnd->addButton(m_pageCountChoice);
    m_all->setChecked(true);
    m_endPageChoice->setChecked(true);
    // The page-count button needs no connection: the group unchecks the end-page button, whose
    // toggle fires.
    for (QRadioButton* choice : {m_all, m_pages, m_time, m_endPageChoice})
        connect(choice, &QRadioButton::toggled, this, &CCommDataExportDlg::UpdateEnabling);

    auto* pages = new QGridLayout;
    pages->addWidget(new QLabel(Text(FrameDlgText::kStartPage), this), 0, 0);
    pages->addWidget(m_startPage, 0, 1);
    pages->addWidget(m_endPageChoice, 1, 0);
    pages->addWidget(m_endPage, 1, 1);
    pages->addWidget(m_pageCountChoice, 2, 0);
    pages->addWidget(m_pageCount, 2, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_all);
    layout->addWidget(m_pages);
    layout->addLayout(pages);
    layout->addWidget(m_time);
    layout->addWidget(m_timeRange);
    layout->addWidget(OkCancel(this));
    UpdateEnabling();
}

void CCommDataExportDlg::UpdateEnabling()
{
    // The page controls follow the Pages choice, the end-page and count editors follow their own
    // choice, and the time box follows the Time choice.
    const bool pages = m_pages->isChecked();
    m_startPage->setEnabled(pages);
    m_endPageChoice->setEnabled(pages);
    m_pageCountChoice->setEnabled(pages);
    m_endPage->setEnabled(pages && m_endPageChoice->isChecked());
    m_pageCount->setEnabled(pages && m_pageCountChoice->isChecked());
    m_timeRange->SetEnabled(m_time->isChecked());
}

ExportRange CCommDataExportDlg::Range() const
{
    ExportRange range;
    // With All checked, the scope keeps ExportRange's default.
    if (m_pages->isChecked())
        range.scope = m_endPageChoice->isChecked() ? ExportScope::kPageSpan : ExportScope::kPageCount;
    else if (m_time->isChecked())
        range.scope = ExportScope::kTime;
    // Page and time fields are filled whatever the scope.
    range.firstPage = m_startPage->value();
    range.lastPage = m_endPage->value();
    range.pageCount = m_pageCount->value();
    range.time = m_timeRange->Range();
    return range;
}

void CCommDataExportDlg::accept()
{
    // Without a sink, OK just closes.
    if (m_sink == nullptr) {
        CDialogEx::accept();
        return;
    }
    const QString path = m_chooser();
    // A cancelled file choice keeps the dialog open.
    if (path.isEmpty())
        return;
    std::string error;
    bool written = false;
    {
        // The wait cursor ends before any message box.
        CWaitCursor wait;
        written = ExportFrames(*m_sink, Range(), path.toStdString(), error);
    }
    if (!written) {
        // The dialog stays open so the range or the file can be changed.
        MessageBox::Show(QString::fromStdString(error), QMessageBox::Ok, QMessageBox::Warning);
        return;
    }
    CDialogEx::accept();
}

CCommDataInportDlg::CCommDataInportDlg(CallBack* sink, IProtocol* protocol, QWidget* parent)
    : CDialogEx(parent, Text(FrameDlgText::kImportCaption))
    , m_sink(sink)
    , m_protocol(protocol)
    , m_content(new QPlainTextEdit(this))
    , m_format(new QLineEdit(Text(kDefaultFrameTemplate), this))
    , m_macro(new QToolButton(this))
{
    // An open dialog for an existing file, filtering text files or all files.
    m_chooser = [this] {
        QFileDialog dialog(this, Text(FrameDlgText::kImportTitle), QString(),
                           Text(FrameDlgText::kTextFilter) + QStringLiteral(";;") + Text(FrameDlgText::kAllFilter));
        dialog.setFileMode(QFileDialog::ExistingFile);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().front()
                                                                                       : QString();
    };
    m_content->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* fileInput = new QPushButton(Text(FrameDlgText::kFileInput), this);
    auto* clear = new QPushButton(Text(FrameDlgText::kClear), this);
    auto* defaultFormat = new QPushButton(Text(FrameDlgText::kDefaultFormat), this);
    // So that none of them becomes the dialog's default button.
    for (QPushButton* button : {fileInput, clear, defaultFormat})
        button->setAutoDefault(false);
    m_macro->setText(Text(FrameDlgText::kMacro));
    m_macro->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(m_macro);
    for (const char* item : FrameDlgText::kMacroItems) {
        const QString text = Text(item);
        // Inserts at the cursor the item's text after its first space, e.g. "A B C" inserts "B C".
        menu->addAction(text, this, [this, text] { m_format->insert(text.section(QLatin1Char(' '), 1)); });
    }
    m_macro->setMenu(menu);
    connect(fileInput, &QPushButton::clicked, this, &CCommDataInportDlg::ChooseFile);
    connect(clear, &QPushButton::clicked, this, &CCommDataInportDlg::ClearContent);
    connect(defaultFormat, &QPushButton::clicked, this, [this] { m_format->setText(Text(kDefaultFrameTemplate)); });

    auto* contentRow = new QHBoxLayout;
    contentRow->addWidget(new QLabel(Text(FrameDlgText::kContent), this), 1);
    contentRow->addWidget(fileInput);
    contentRow->addWidget(clear);
    auto* formatRow = new QHBoxLayout;
    formatRow->addWidget(new QLabel(Text(FrameDlgText::kFormat), this));
    formatRow->addWidget(m_format, 1);
    formatRow->addWidget(m_macro);
    formatRow->addWidget(defaultFormat);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(contentRow);
    layout->addWidget(m_content, 1);
    layout->addLayout(formatRow);
    layout->addWidget(OkCancel(this));
    resize(640, 420);
}

void CCommDataInportDlg::ChooseFile()
{
    const QString path = m_chooser();
    if (!path.isEmpty())
        OpenFile(path);
}

bool CCommDataInportDlg::OpenFile(const QString& path)
{
    CWaitCursor wait;
    std::string bytes;
    std::string error;
    if (!ReadWholeFile(path.toStdString(), bytes, error)) {
        // A failed read keeps the current content and file.
        MessageBox::Show(QString::fromStdString(error), QMessageBox::Ok, QMessageBox::Warning);
        return false;
    }
    m_file = path;
    // The whole decoded text is kept for the import; the read-only editor shows only a preview of
    // it.
    m_fileText = DecodeImportText(bytes);
    const std::string_view preview = PreviewFrameText(m_fileText);
    m_content->setPlainText(QString::fromUtf8(preview.data(), qsizetype(preview.size())));
    m_content->setReadOnly(true);
    return true;
}

void CCommDataInportDlg::ClearContent()
{
    m_file.clear();
    m_fileText.clear();
    // Back to typing: the editor is editable again and no file is held.
    m_content->setReadOnly(false);
    m_content->clear();
}

void CCommDataInportDlg::accept()
{
    // The editor is checked, so in file mode the preview must be non-empty.
    if (m_content->toPlainText().isEmpty()) {
        MessageBox::Show(Text(FilterText::kEmptyInput));
        return;
    }
    // Without a sink or a protocol object, OK closes without importing.
    if (m_sink == nullptr || m_protocol == nullptr) {
        CDialogEx::accept();
        return;
    }
    const std::string typed = m_content->toPlainText().toStdString();
    // In file mode the full decoded file text is fed, not the preview in the editor.
    const std::string& text = FileMode() ? m_fileText : typed;
    std::string error;
    int fed = 0;
    {
        CWaitCursor wait;
        fed = ImportFrameText(text, m_format->text().toStdString(), *m_sink, *m_protocol, error);
    }
    // Feeding no frame counts as failure and keeps the dialog open.
    if (fed == 0) {
        MessageBox::Show(QString::fromStdString(error), QMessageBox::Ok, QMessageBox::Warning);
        return;
    }
    CDialogEx::accept();
}

CHistoryFilmDlg::CHistoryFilmDlg(CallBack* sink, IProtocol* protocol, const QString& folder, QWidget* parent)
    : CDialogEx(parent, Text(FrameDlgText::kPlaybackCaption))
    , m_sink(sink)
    , m_protocol(protocol)
    , m_folder(folder)
    , m_name(new QLineEdit(this))
    , m_all(new QRadioButton(Text(FrameDlgText::kReadAll), this))
    , m_some(new QRadioButton(Text(FrameDlgText::kReadSome), this))
    , m_timeRange(new CTimeRangeBox(this))
{
    m_chooser = [this] {
        // Parented to the dialog's parent and opening in the given folder.
        QFileDialog dialog(parentWidget(), Text(FrameDlgText::kOpenTitle), m_folder,
                           Text(FrameDlgText::kRecordFilter) + QStringLiteral(";;") + Text(FrameDlgText::kAllFilter));
        dialog.setFileMode(QFileDialog::ExistingFile);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().front()
                                                                                       : QString();
    };
    auto* browse = new QPushButton(Text(FrameDlgText::kBrowse), this);
    browse->setAutoDefault(false);
    connect(browse, &QPushButton::clicked, this, &CHistoryFilmDlg::Browse);
    m_all->setChecked(true);
    // The time range is enabled only while Some is chosen; the two buttons share the group box and
    // are auto-exclusive.
    connect(m_all, &QRadioButton::toggled, this, [this](bool all) { m_timeRange->SetEnabled(!all); });
    m_timeRange->SetEnabled(false);

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(Text(FrameDlgText::kFileName), this));
    nameRow->addWidget(m_name, 1);
    nameRow->addWidget(browse);
    auto* group = new QGroupBox(Text(FrameDlgText::kReadRange), this);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(m_all);
    groupLayout->addWidget(m_some);
    groupLayout->addWidget(m_timeRange);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(nameRow);
    layout->addWidget(group);
    layout->addWidget(OkCancel(this));
    resize(480, 260);
}

void CHistoryFilmDlg::Browse()
{
    const QString path = m_chooser();
    if (!path.isEmpty())
        m_name->setText(path);
}

void CHistoryFilmDlg::accept()
{
    const QString name = m_name->text();
    if (name.isEmpty()) {
        MessageBox::Show(Text(FilterText::kNoFileName));
        m_name->setFocus();
        return;
    }
    // Without a sink or a protocol object, OK does nothing and the dialog stays open.
    if (m_sink == nullptr || m_protocol == nullptr)
        return;
    std::string error;
    // Reading all passes a default-constructed range.
    const FrameTimeRange range = m_some->isChecked() ? m_timeRange->Range() : FrameTimeRange();
    {
        CWaitCursor wait;
        m_fed = PlayRecordFile(name.toStdString(), *m_sink, *m_protocol, range, error);
    }
    // A refusal, or the pages left out of a playback that went ahead.
    if (!error.empty())
        MessageBox::Show(QString::fromStdString(error), QMessageBox::Ok, QMessageBox::Warning);
    // A negative count keeps the dialog open; zero or more closes it.
    if (m_fed >= 0)
        CDialogEx::accept();
}
