// Manual frame sender (see inputdlg.h). GUI thread only.
#include "host/views/inputdlg.h"

#include "host/dialogs/cmdeditdlg.h"
#include "host/widgets/uitext.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include "framework/interfaces.h"
#include "host/app/vantreldoc.h"
#include "host/dialogs/framedlgtexts.h"
#include "host/widgets/hexeditctrl.h"
#include "host/widgets/iconmenu.h"

namespace {

// A QPointer turns null once the dialog object is destroyed, for example with its parent window,
// so Show then builds a new dialog instead of reaching a dangling one.
QPointer<CInputDlg>& TheDialog()
{
    static QPointer<CInputDlg> dialog;
    return dialog;
}

// A chosen template is edited in the test-command editor before it fills the field.
bool EditInCmdEditDlg(ICmd* command, QWidget* parent)
{
    CCmdEditDlg dialog(command, parent);
    return dialog.exec() == QDialog::Accepted;
}

// The editor set in its place, if any.
CInputDlg::EditCommand& TheEditor()
{
    static CInputDlg::EditCommand editor;
    return editor;
}

} // namespace

CInputDlg* CInputDlg::Instance()
{
    return TheDialog();
}

void CInputDlg::Show(CVantrelDoc* doc, QWidget* mainWindow)
{
    if (doc == nullptr)
        return;
    // Only the first call, or the first after the dialog was destroyed, creates it. Later calls
    // reuse the same object, so the field keeps its text and mode.
    if (TheDialog().isNull()) {
        auto* dialog = new CInputDlg(mainWindow);
        dialog->setAttribute(Qt::WA_ShowWithoutActivating);
        // Without a main window the corner is (0,0) and the dialog lands at (100,100). A main
        // window at (50,20) puts it at (150,120).
        const QPoint corner = mainWindow != nullptr ? mainWindow->frameGeometry().topLeft() : QPoint();
        dialog->move(corner + QPoint(kPlacementOffset, kPlacementOffset));
        TheDialog() = dialog;
    }
    CInputDlg* dialog = TheDialog();
    dialog->SetDocument(doc);
    dialog->show();
    dialog->raise();
}

void CInputDlg::Release(CVantrelDoc* doc)
{
    CInputDlg* dialog = TheDialog();
    // Only the bound document unbinds it, so releasing any other document, or null, leaves the
    // dialog as it is.
    if (dialog == nullptr || doc == nullptr || dialog->m_doc != doc)
        return;
    dialog->SetDocument(nullptr);
    dialog->hide();
}

void CInputDlg::SetCommandEditor(EditCommand editor)
{
    TheEditor() = std::move(editor);
}

CInputDlg::CInputDlg(QWidget* parent)
    : CDialogEx(parent, Text(FrameDlgText::kInputCaption))
    , m_input(new CHexEditCtrl(this))
    , m_templates(new QToolButton(this))
    , m_hexBox(new QCheckBox(Text(FrameDlgText::kInputHex), this))
    , m_send(new QPushButton(Text(FrameDlgText::kInputSend), this))
{
    setWindowFlag(Qt::Tool);
    m_input->setFont(QApplication::font());
    m_templates->setText(Text(FrameDlgText::kInputTemplates));
    m_templates->setPopupMode(QToolButton::InstantPopup);
    auto* clear = new QPushButton(Text(FrameDlgText::kClear), this);
    auto* close = new QPushButton(Text(FrameDlgText::kInputClose), this);
    m_send->setDefault(true);
    // The box starts from the field's own mode so the two agree before any click.
    m_hexBox->setChecked(m_input->IsHexMode());

    // The field spans all five columns of row 0. Stretching column 2, the hex box, pushes Send and
    // Close to the right edge.
    auto* layout = new QGridLayout(this);
    layout->addWidget(m_input, 0, 0, 1, 5);
    layout->addWidget(m_templates, 1, 0);
    layout->addWidget(clear, 1, 1);
    layout->addWidget(m_hexBox, 1, 2);
    layout->setColumnStretch(2, 1);
    layout->addWidget(m_send, 1, 3);
    layout->addWidget(close, 1, 4);
    resize(420, 180);

    connect(m_send, &QPushButton::clicked, this, &CInputDlg::Send);
    connect(close, &QPushButton::clicked, this, &QDialog::hide);
    connect(clear, &QPushButton::clicked, this, [this] {
        m_input->textCursor().removeSelectedText();
        m_input->SetBytes({});
        UpdateControls();
    });
    connect(m_hexBox, &QCheckBox::clicked, this, [this](bool checked) {
        m_input->SetHexMode(checked);
        // The box is set again from the field after the request, so it shows the mode the field
        // really took rather than the click.
        m_hexBox->setChecked(m_input->IsHexMode());
        UpdateControls();
    });
    // Queued: the field changes its text in steps, and reading its bytes in between would
    // take a half-built text for its content.
    connect(m_input, &QTextEdit::textChanged, this, &CInputDlg::UpdateControls, Qt::QueuedConnection);
}

void CInputDlg::SetDocument(CVantrelDoc* doc)
{
    m_doc = doc;
    if (doc != nullptr)
        setWindowTitle(Text(FrameDlgText::kInputCaption) + QLatin1Char(' ') + QString::fromStdString(doc->GetTitle()));
    RebuildMenu();
    UpdateControls();
}

void CInputDlg::RebuildMenu()
{
    // Without a document the menu built for the last one goes too: its items name
    // templates of a protocol object that may no longer exist.
    m_templates->setMenu(nullptr);
    delete m_menu;
    m_menu = nullptr;
    IProtocol* protocol = m_doc != nullptr ? m_doc->GetProtocol() : nullptr;
    if (protocol == nullptr)
        return;
    m_menu = new CIconMenu(this);
    // Index 0 marks primary templates and index 1 secondary ones.
    const QIcon icons[] = {style()->standardIcon(QStyle::SP_ArrowRight), style()->standardIcon(QStyle::SP_ArrowLeft)};
    for (const bool primary : {true, false}) {
        const int base = primary ? kPrimaryBase : kSecondaryBase;
        // Templates are counted by asking for indexes until CreateCmd returns null. Each command
        // is used only for its name and then released. Ids are the group base plus the index:
        // primary 3 is 1003, secondary 3 is 10003.
        for (uint32_t i = 0;; ++i) {
            ICmd* command = protocol->CreateCmd(i, primary);
            if (command == nullptr)
                break;
            m_menu->AppendItem(base + int(i), QString::fromUtf8(command->GetName()), icons[primary ? 0 : 1]);
            command->Release();
        }
        if (primary)
            m_menu->addSeparator();
    }
    // The triggered action's data is taken as the template id.
    connect(m_menu, &QMenu::triggered, this, [this](QAction* action) { ChooseTemplate(action->data().toInt()); });
    m_templates->setMenu(m_menu);
}

bool CInputDlg::CanSend()
{
    IProtocol* protocol = m_doc != nullptr ? m_doc->GetProtocol() : nullptr;
    // A stopped protocol object sends nothing, so Send stays disabled.
    if (protocol == nullptr || protocol->GetState() == kStateStopped)
        return false;
    // A hex text with an odd digit count does not parse: nothing stale is sent then.
    QByteArray bytes;
    return m_input->GetBytes(bytes) && !bytes.isEmpty();
}

void CInputDlg::UpdateControls()
{
    m_send->setEnabled(CanSend());
    m_templates->setEnabled(m_menu != nullptr);
}

void CInputDlg::Send()
{
    // It checks again because Send is also public and may be called without the button.
    if (!CanSend())
        return;
    QByteArray bytes;
    m_input->GetBytes(bytes);
    CDataNode frame(CTimeVal(), bytes.constData(), uint32_t(bytes.size()), kDownlink);
    frame.SetText(ShardBufNode(FrameDlgText::kManualSummary));
    frame.SetFlags(kFlagSentByHand);
    m_doc->GetProtocol()->SendFrame(&frame, -1);
}

void CInputDlg::ChooseTemplate(int id)
{
    // Ids below 1000 name no template. For 1003, primary is true and the index is 3. For 10003 it
    // is secondary with index 3.
    if (id < kPrimaryBase)
        return;
    const bool primary = id < kSecondaryBase;
    const uint32_t index = uint32_t(id - (primary ? kPrimaryBase : kSecondaryBase));
    IProtocol* protocol = m_doc != nullptr ? m_doc->GetProtocol() : nullptr;
    if (protocol == nullptr)
        return;
    // A fresh command is made rather than one kept from the menu, because those were released
    // after naming their items.
    ICmd* command = protocol->CreateCmd(index, primary);
    if (command == nullptr)
        return;
    const EditCommand& editor = TheEditor();
    // An editor set through SetCommandEditor replaces the test-command editor. The field is
    // overwritten only on confirmation, and always in hex, with the box checked to match.
    if (editor ? editor(command, this) : EditInCmdEditDlg(command, this)) {
        m_input->SetHexMode(true);
        m_input->setPlainText(CHexEditCtrl::HexText(CCmdEditDlg::Encode(command)));
        m_hexBox->setChecked(true);
    }
    // The command is released whether or not the user confirmed it.
    command->Release();
    UpdateControls();
}
