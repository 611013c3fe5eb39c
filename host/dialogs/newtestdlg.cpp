// New-project dialog (see newtestdlg.h). GUI thread only.
#include "host/dialogs/newtestdlg.h"

#include "host/dialogs/banner.h"
#include "host/dialogs/texts.h"
#include "host/widgets/messagebox.h"
#include "host/widgets/uitext.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

CNewTestDlg::CNewTestDlg(QWidget* parent, const QString& caption, const QString& pluginFolder,
                         const QString& location)
    : CDialogEx(parent, caption.isEmpty() ? Text(DialogTexts::kNewCaption) : caption)
    , m_nameEdit(new QLineEdit(this))
    , m_locationEdit(new QLineEdit(this))
    , m_protocolCombo(new QComboBox(this))
    , m_ok(new QPushButton(Text(DialogTexts::kOk), this))
    , m_location(location)
{
    auto* browse = new QPushButton(Text(DialogTexts::kBrowse), this);
    auto* cancel = new QPushButton(Text(DialogTexts::kCancel), this);
    // The default button takes Enter pressed in the name or location field, so Enter runs accept
    // and its checks, as OK does.
    m_ok->setDefault(true);

    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(Text(DialogTexts::kName), this), 0, 0);
    fields->addWidget(m_nameEdit, 0, 1, 1, 2);
    fields->addWidget(new QLabel(Text(DialogTexts::kLocation), this), 1, 0);
    fields->addWidget(m_locationEdit, 1, 1);
    fields->addWidget(browse, 1, 2);
    fields->addWidget(new QLabel(Text(DialogTexts::kProtocol), this), 2, 0);
    fields->addWidget(m_protocolCombo, 2, 1, 1, 2);
    // Only column 1 stretches. The location field widens with the dialog while the labels and the
    // browse button keep their size; the name field and the protocol combo span columns 1 and 2,
    // so they end flush with the browse button.
    fields->setColumnStretch(1, 1);
    fields->setContentsMargins(12, 12, 12, 4);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    buttons->setContentsMargins(12, 4, 12, 12);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new CBanner(this));
    layout->addLayout(fields);
    layout->addWidget(line);
    layout->addLayout(buttons);
    setMinimumWidth(460);

    connect(m_ok, &QPushButton::clicked, this, &CNewTestDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CNewTestDlg::reject);
    connect(browse, &QPushButton::clicked, this, &CNewTestDlg::Browse);

    // FillProtocols sets m_protocol, and RefillControls then writes m_name (still empty),
    // m_location (the location argument) and m_protocol into the fields. The order matters:
    // refilling first would leave the protocol combo with nothing to find.
    FillProtocols(pluginFolder);
    RefillControls();
}

QString CNewTestDlg::PluginFileName() const
{
    // The stored name keeps the ".dll" suffix whatever module type was listed. For example,
    // protocol "iec104" gives "iec104.dll".
    return m_protocol + QStringLiteral(".dll");
}

QString CNewTestDlg::ProjectFileName() const
{
    return m_name + QStringLiteral(".cxs");
}

QString CNewTestDlg::ProjectFolder() const
{
    // For example, location "/data/" or "/data" with name "p1" both give "/data/p1/".
    return JoinPath(m_location, m_name) + QLatin1Char('/');
}

QString CNewTestDlg::ProjectFilePath() const
{
    // The project file lies in the location itself, beside the project folder and not inside it.
    // For example, "/data" and "p1" give "/data/p1.cxs".
    return JoinPath(m_location, ProjectFileName());
}

QString CNewTestDlg::JoinPath(const QString& folder, const QString& name)
{
    // Only the folder's last character is checked. An empty folder gives "/name", and a name that
    // starts with "/" keeps it, so "a/" and "/b" give "a//b".
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

int CNewTestDlg::FindRemembered(const QStringList& items, const QString& remembered)
{
    // An empty remembered text would be a prefix of every item, so it is rejected before either
    // pass.
    if (remembered.isEmpty())
        return -1;
    for (int i = 0; i < items.size(); ++i) {
        if (items[i].compare(remembered, Qt::CaseInsensitive) == 0)
            return i;
    }
    // The prefix pass starts at index 1 and reaches index 0 last, because step equals size and
    // wraps to 0. For items {"iec101", "iec104"} and remembered "iec", it returns 1 although item
    // 0 matches too; a single item is reached at once, since 1 % 1 is 0.
    for (int step = 1; step <= items.size(); ++step) {
        const int i = step % items.size();
        if (items[i].startsWith(remembered, Qt::CaseInsensitive))
            return i;
    }
    return -1;
}

void CNewTestDlg::FillProtocols(const QString& pluginFolder)
{
    QStringList protocols;
    const QFileInfoList modules =
        QDir(pluginFolder).entryInfoList({QStringLiteral("*.so")}, QDir::Files, QDir::Name);
    // completeBaseName drops only the last suffix, so "a.b.so" is listed as "a.b".
    for (const QFileInfo& module : modules)
        protocols << module.completeBaseName();
    protocols.sort(Qt::CaseInsensitive);
    m_protocolCombo->addItems(protocols);
    // Without modules the combo stays empty, no remembered setting is read, and m_protocol keeps
    // its empty value.
    if (protocols.isEmpty())
        return;
    m_protocol = QSettings().value(Text(DialogTexts::kRememberedProtocol)).toString();
    const int index = FindRemembered(protocols, m_protocol);
    if (index < 0)
        m_protocol.clear();
    // When nothing matches, std::max selects index 0, which is the first protocol in
    // case-insensitive order. The next line then takes m_protocol from whatever the combo shows.
    m_protocolCombo->setCurrentIndex(std::max(index, 0));
    m_protocol = m_protocolCombo->currentText();
}

void CNewTestDlg::Browse()
{
    // The picker opens at the current location; cancelling it returns an empty path and leaves
    // every field as it is.
    const QString folder = QFileDialog::getExistingDirectory(this, {}, m_location);
    if (folder.isEmpty())
        return;
    // The name typed and the plug-in picked meanwhile stay as they are.
    m_name = m_nameEdit->text();
    m_protocol = m_protocolCombo->currentText();
    m_location = folder;
    RefillControls();
}

void CNewTestDlg::RefillControls()
{
    m_nameEdit->setText(m_name);
    m_locationEdit->setText(m_location);
    // findText matches exactly and with case. A protocol not in the list, such as an empty one,
    // leaves the combo's current selection unchanged.
    const int index = m_protocolCombo->findText(m_protocol);
    if (index >= 0)
        m_protocolCombo->setCurrentIndex(index);
}

std::pair<QString, QWidget*> CNewTestDlg::Check() const
{
    if (m_name.isEmpty())
        return {Text(DialogTexts::kEnterName), m_nameEdit};
    // The refused characters are backslash, slash, double quote, colon and asterisk. "." and ".."
    // are refused as well, because the project folder would then be the location itself or its
    // parent.
    static const QString kRefused = QStringLiteral("\\/\":*");
    const bool refusedCharacter =
        std::any_of(m_name.begin(), m_name.end(), [](QChar c) { return kRefused.contains(c); });
    if (refusedCharacter || m_name == QLatin1String(".") || m_name == QLatin1String(".."))
        return {Text(DialogTexts::kNameCharacters), m_nameEdit};
    if (m_location.isEmpty())
        return {Text(DialogTexts::kLocationEmpty), m_locationEdit};
    if (!QFileInfo(m_location).isDir())
        return {Text(DialogTexts::kLocationInvalid), m_locationEdit};
    // Hidden project files count too. The name comparison is case-sensitive on completeBaseName,
    // so "P1.cxs" does not block "p1", and "p1.old.cxs" is compared as "p1.old".
    const QFileInfoList projects =
        QDir(m_location).entryInfoList({QStringLiteral("*.cxs")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo& project : projects) {
        if (project.completeBaseName() == m_name)
            return {Text(DialogTexts::kProjectExists), m_nameEdit};
    }
    return {};
}

void CNewTestDlg::accept()
{
    // Check and the path getters read only the members, so the fields are copied in first. A
    // location typed by hand counts just like one chosen by browsing.
    m_name = m_nameEdit->text();
    m_location = m_locationEdit->text();
    m_protocol = m_protocolCombo->currentText();
    const auto [message, field] = Check();
    // The first failing check's message is shown and its field gets the focus; the dialog stays
    // open so the entry can be corrected.
    if (!message.isEmpty()) {
        MessageBox::Show(message);
        field->setFocus();
        return;
    }
    // mkpath also creates any missing parent folders, and it succeeds when the folder already
    // exists.
    QDir().mkpath(ProjectFolder());
    // The protocol is remembered only here, after the checks pass, so a cancelled or refused
    // dialog keeps the earlier remembered choice.
    QSettings().setValue(Text(DialogTexts::kRememberedProtocol), m_protocol);
    CDialogEx::accept();
}
