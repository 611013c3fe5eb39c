// Point-table export dialog (see exportdlg.h). GUI thread only.
#include "host/dialogs/exportdlg.h"

#include "host/app/hostui.h"
#include "host/app/vantreldoc.h"
#include "host/pointtable/pointtable.h"
#include "host/pointtable/pointtabletexts.h"
#include "host/widgets/messagebox.h"
#include "host/widgets/uitext.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CExportDlg::CExportDlg(CVantrelDoc* document, const QString& folder, QWidget* parent)
    : CDialogEx(parent, Text(PointTableTexts::kExportCaption))
    , m_document(document)
    , m_name(new QLineEdit(this))
    , m_folder(new QLineEdit(folder, this))
    , m_browse(new QPushButton(Text(PointTableTexts::kBrowse), this))
    , m_kinds(new QComboBox(this))
    , m_extension(new QComboBox(this))
    , m_ok(nullptr)
{
    // The order of these items matters: accept passes the current index plus one, so telemetry
    // becomes 1, telesignal 2 and telecontrol 3.
    for (const char* name : {PointTableTexts::kTelemetry, PointTableTexts::kTelesignal, PointTableTexts::kTelecontrol})
        m_kinds->addItem(Text(name));
    // The extension combo holds a single entry. FilePath appends the kExtension text directly and
    // never reads the combo's selection.
    m_extension->addItem(Text(PointTableTexts::kExtension));

    auto* form = new QFormLayout;
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(m_name, 1);
    nameRow->addWidget(new QLabel(Text(PointTableTexts::kDot), this));
    nameRow->addWidget(m_extension);
    form->addRow(Text(PointTableTexts::kFileName), nameRow);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(m_folder, 1);
    folderRow->addWidget(m_browse);
    form->addRow(Text(PointTableTexts::kFolder), folderRow);
    form->addRow(Text(PointTableTexts::kKind), m_kinds);

    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(Text(PointTableTexts::kOk), QDialogButtonBox::AcceptRole);
    buttons->addButton(Text(PointTableTexts::kCancel), QDialogButtonBox::RejectRole);
    m_ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &CExportDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CExportDlg::reject);
    connect(m_browse, &QPushButton::clicked, this, &CExportDlg::OnBrowse);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // The width is fixed at 460 and the height is taken from the layout's preferred height.
    resize(460, layout->sizeHint().height());
}

void CExportDlg::OnBrowse()
{
    // Without a browseFolder hook the button does nothing. A chooser that returns no value, as on
    // cancel, leaves the folder text unchanged.
    if (!GetHostUi().browseFolder)
        return;
    if (const std::optional<std::string> chosen = GetHostUi().browseFolder(m_folder->text().toStdString()))
        m_folder->setText(QString::fromStdString(*chosen));
}

QString CExportDlg::FilePath() const
{
    QString folder = m_folder->text();
    // A slash is added only when the folder is non-empty and lacks one. For example, folder "out"
    // with name "pts" gives "out/pts." followed by the extension. An empty folder gives just the
    // name and extension, with no folder part.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + m_name->text() + QLatin1Char('.') + Text(PointTableTexts::kExtension);
}

void CExportDlg::accept()
{
    // An empty file name is refused with a message, and the dialog stays open.
    if (m_name->text().isEmpty()) {
        MessageBox::Show(Text(PointTableTexts::kEnterFileName));
        return;
    }
    const QString path = FilePath();
    // When the file already exists, any answer other than Yes leaves the dialog open without
    // writing.
    if (QFileInfo::exists(path) &&
        MessageBox::Show(Text(PointTableTexts::kOverwrite), QMessageBox::Yes | QMessageBox::No, QMessageBox::Question,
                         Text(PointTableTexts::kExportTitle)) != QMessageBox::Yes)
        return;
    std::string error;
    // With no document, a null protocol is passed on to Export.
    IProtocol* protocol = m_document != nullptr ? m_document->GetProtocol() : nullptr;
    // On failure the writer's error text is shown and the dialog stays open. It closes only after
    // a successful write.
    if (!PointTable::Export(path.toStdString(), protocol, m_kinds->currentIndex() + 1, error)) {
        MessageBox::Show(QString::fromStdString(error));
        return;
    }
    CDialogEx::accept();
}
