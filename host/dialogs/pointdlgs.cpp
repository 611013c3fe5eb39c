// Point dialogs (see pointdlgs.h). GUI thread only.
#include "host/dialogs/pointdlgs.h"

#include "host/dialogs/pointtexts.h"
#include "host/widgets/messagebox.h"
#include "host/widgets/uitext.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

#include <cstdarg>

using PointDialog::Format;
using PointDialog::OkCancel;

// The text is formatted into a fixed 512-byte buffer. vsnprintf cuts anything longer at 511 bytes
// and always ends it with a terminating zero before the UTF-8 decoding.
QString PointDialog::Format(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return QString::fromUtf8(text);
}

QDialogButtonBox* PointDialog::OkCancel(QDialog* dialog)
{
    return CDialogEx::NewOkCancel(dialog, Text(PointTexts::kOk), Text(PointTexts::kCancel));
}

void CPointList::AddInfo(IInfo* point)
{
    // A linear search keeps each point once and null is ignored, so adding the same point twice
    // leaves one entry in its first position.
    if (point != nullptr && std::find(m_points.begin(), m_points.end(), point) == m_points.end())
        m_points.push_back(point);
}

QString CPointList::RangeText() const
{
    if (m_points.empty())
        return {};
    // The range uses the first and last points in the order they were added, not the lowest and
    // highest addresses: adding 7 and then 3 gives "(7-3)".
    return Format(PointTexts::kRange, m_points.front()->GetAddress(), m_points.back()->GetAddress());
}

QString CPointList::Caption(const char* base) const
{
    // For example, base "遥信" and point 12 named "A" give "遥信 - 12(A)"; several points give "遥信 -
    // (3-9)".
    if (m_points.size() == 1)
        return Format(PointTexts::kOnePointCaption, base, m_points[0]->GetAddress(), m_points[0]->GetName());
    if (m_points.size() > 1)
        return Format(PointTexts::kRangeCaption, base, RangeText().toUtf8().constData());
    return Text(base);
}

CYKDlg::CYKDlg(IInfo* point, QWidget* parent)
    : CDialogEx(parent, Text(PointTexts::kYkCaption))
    , m_point(point)
    , m_select(new QRadioButton(Text(PointTexts::kYkSelect)))
    , m_execute(new QRadioButton(Text(PointTexts::kYkExecute)))
    , m_cancel(new QRadioButton(Text(PointTexts::kYkCancel)))
    , m_open(new QRadioButton(Text(PointTexts::kYkOpen)))
    , m_close(new QRadioButton(Text(PointTexts::kYkClose)))
{
    // A null point keeps the plain caption, and accept then always shows the failure message.
    if (m_point != nullptr) {
        CPointList one;
        one.AddInfo(m_point);
        setWindowTitle(one.Caption(PointTexts::kYkCaption));
    }
    // Each group box gets its own QButtonGroup, so the behaviour row and the action row are
    // exclusive separately.
    auto group = [this](const char* title, std::initializer_list<QRadioButton*> radios) {
        auto* box = new QGroupBox(Text(title), this);
        auto* layout = new QHBoxLayout(box);
        auto* buttons = new QButtonGroup(box);
        for (QRadioButton* radio : radios) {
            layout->addWidget(radio);
            buttons->addButton(radio);
        }
        return box;
    };
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group(PointTexts::kYkBehaviour, {m_select, m_execute, m_cancel}));
    layout->addWidget(group(PointTexts::kYkAction, {m_open, m_close}));
    layout->addWidget(OkCancel(this));
    // With the defaults, select and close, the command code is 5 + 0x200 = 517.
    m_select->setChecked(true);
    m_close->setChecked(true);
}

QRadioButton* CYKDlg::ActionButton(Action action) const
{
    switch (action) {
    case kSelect:
        return m_select;
    case kExecute:
        return m_execute;
    case kCancelStep:
        return m_cancel;
    }
    // An Action value outside the three enumerators gives nullptr.
    return nullptr;
}

// Behaviour gives the base code and close adds kCloseFlag: execute with open is 6, execute with
// close is 6 + 0x200 = 518.
int32_t CYKDlg::CommandCode() const
{
    int32_t code = 0;
    if (m_select->isChecked())
        code = kSelect;
    else if (m_execute->isChecked())
        code = kExecute;
    else if (m_cancel->isChecked())
        code = kCancelStep;
    else
        return 0;
    return m_close->isChecked() ? code + kCloseFlag : code;
}

void CYKDlg::accept()
{
    const int32_t code = CommandCode();
    if (m_point != nullptr && code != 0) {
        const Variant value = Variant::FromInt(code);
        // SetValue's result decides the outcome. On false the failure message shows and the dialog
        // stays open for another try.
        if (m_point->SetValue(&value)) {
            CDialogEx::accept();
            return;
        }
    }
    MessageBox::Show(Text(PointTexts::kYkFailed));
}

CYXSetDlg::CYXSetDlg(QWidget* parent) : CDialogEx(parent, Text(PointTexts::kYxCaption)), m_name(new QLineEdit(this))
{
    auto* form = new QFormLayout;
    form->addRow(Text(PointTexts::kName), m_name);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(OkCancel(this));
}

void CYXSetDlg::showEvent(QShowEvent* event)
{
    // Points are added through AddInfo after construction, so the fields are filled on the first
    // show. The flag keeps later shows from overwriting an edited name; with no points the name
    // stays empty and editable.
    if (!m_initialised) {
        m_initialised = true;
        const std::vector<IInfo*>& points = m_points.Points();
        setWindowTitle(m_points.Caption(PointTexts::kYxCaption));
        if (points.size() == 1) {
            m_name->setText(QString::fromUtf8(points[0]->GetName()));
            m_name->setEnabled(true);
        } else if (points.size() > 1) {
            m_name->setText(m_points.RangeText());
            m_name->setEnabled(false);
        }
    }
    CDialogEx::showEvent(event);
}

void CYXSetDlg::accept()
{
    // Only a single point is renamed. With several points the disabled field holds the range text,
    // and OK just closes.
    const std::vector<IInfo*>& points = m_points.Points();
    if (points.size() == 1)
        points[0]->SetName(m_name->text().toUtf8().constData());
    CDialogEx::accept();
}

CPointStartDlg::CPointStartDlg(int32_t start, QWidget* parent)
    : CDialogEx(parent, Text(PointTexts::kStartCaption)), m_start(start), m_edit(new QLineEdit(this))
{
    // The whole number is selected, so typing replaces it.
    m_edit->setText(QString::number(start));
    m_edit->selectAll();
    auto* form = new QFormLayout;
    form->addRow(Text(PointTexts::kStartCaption), m_edit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(OkCancel(this));
}

void CPointStartDlg::accept()
{
    bool ok = false;
    // Surrounding spaces are trimmed and the text is read as decimal. " 12 " gives 12, while "1.5"
    // or a value beyond the int range sets ok to false.
    const int start = m_edit->text().trimmed().toInt(&ok);
    if (!ok) {
        MessageBox::Show(Text(PointTexts::kEnterInteger));
        m_edit->setFocus();
        return;
    }
    // m_start changes only on a valid OK, so after Cancel Start() still returns the number passed
    // in.
    m_start = start;
    CDialogEx::accept();
}
