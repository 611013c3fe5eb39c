// The new-project dialog on a real X server: each refused entry gives its message with
// the focus on its field and creates nothing; the folder and file names it forms; the
// plug-ins it lists and the protocol it remembers; browsing for the folder keeps what was
// typed and picked.
#include "host/dialogs/newtestdlg.h"
#include "host/widgets/messagebox.h"
#include "tests/gui/guitest.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The settings key under which the dialog keeps its last protocol. SetUp removes it, so every test
// starts with nothing remembered.
const QString kRemembered = QStringLiteral("Settings/CNewTestDlg_Protocol");

// Opening for writing creates the empty file, which is closed when the QFile leaves scope.
void Touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

class NewTestDlgTest : public ::testing::Test {
protected:
    // The plug-in folder holds two ".so" files, a text file and a folder named "Folder.so". Only
    // the two files are expected in the list. The projects folder holds "a.cxs", which both
    // clashes with the name "a" and serves as a location that is not a folder.
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        m_plugins = m_root.path() + "/tvxdll/";
        m_location = m_root.path() + "/projects/";
        QDir().mkpath(m_plugins);
        QDir().mkpath(m_location);
        for (const char* name : {"Zel104.so", "Zel101.so", "Other.txt"})
            Touch(m_plugins + name);
        QDir().mkpath(m_plugins + "Folder.so");
        Touch(m_location + "a.cxs");
        QSettings().remove(kRemembered);
    }

    QTemporaryDir m_root;
    QString m_plugins;
    QString m_location;
};

TEST_F(NewTestDlgTest, RefusesEachBadEntryWithItsMessageAndTheFocusOnItsField)
{
    struct TCase {
        QString name;
        QString location; // relative to the projects folder when it does not start with "/"
        QString message;
        bool focusOnName;
    };
    const QString chars = QString::fromUtf8("名称不允许包含字符\\, /, \", :, *");
    // "." and ".." are refused with the same characters message. "<empty>" stands for a cleared
    // location, "a.cxs" is a file rather than a folder, and the name "a" clashes with the existing
    // a.cxs.
    const TCase cases[] = {
        {"", "", QString::fromUtf8("请输入名称"), true},
        {"a/b", "", chars, true},
        {"a\\b", "", chars, true},
        {"a\"b", "", chars, true},
        {"a:b", "", chars, true},
        {"a*b", "", chars, true},
        {".", "", chars, true},
        {"..", "", chars, true},
        {"new", "<empty>", QString::fromUtf8("位置不能为空!"), false},
        {"new", "/no/such/folder", QString::fromUtf8("位置不是一个有效的路径!"), false},
        {"new", "a.cxs", QString::fromUtf8("位置不是一个有效的路径!"), false},
        {"a", "", QString::fromUtf8("相同名称的项目已经存在!"), true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " in " + c.location.toStdString());
        // A new dialog for each case keeps one refused entry from carrying into the next.
        CNewTestDlg dialog(nullptr, QString::fromUtf8("主站模拟"), m_plugins, m_location);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        dialog.NameEdit()->setText(c.name);
        if (c.location == "<empty>")
            dialog.LocationEdit()->clear();
        else if (c.location.startsWith('/'))
            dialog.LocationEdit()->setText(c.location);
        else
            dialog.LocationEdit()->setText(m_location + c.location);
        // Exactly one message box per refused entry is answered with Ok. The dialog must stay
        // visible and unaccepted, with the focus moved to the field at fault.
        guitest::CBoxAnswerer answer(QMessageBox::Ok);
        dialog.OkButton()->click();
        ASSERT_EQ(answer.Count(), 1);
        EXPECT_EQ(answer.Text(), c.message);
        EXPECT_EQ(answer.Icon(), QMessageBox::NoIcon);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(dialog.focusWidget(), c.focusOnName ? static_cast<QWidget*>(dialog.NameEdit())
                                                      : static_cast<QWidget*>(dialog.LocationEdit()));
    }
    // After all cases no project folder was created and no protocol was remembered.
    EXPECT_EQ(QDir(m_location).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
    EXPECT_FALSE(QSettings().contains(kRemembered));
}

TEST_F(NewTestDlgTest, JoinsLocationAndNameWithOneSeparatorAndCreatesTheProjectFolder)
{
    // The location is tried with and without its trailing slash. Both give m_location + name +
    // "/", so exactly one separator is placed between them.
    for (const QString& location : {m_location, m_location.chopped(1)}) {
        for (const QString& name : {QString("A"), QString("b?<c")}) {
            CNewTestDlg dialog(nullptr, {}, m_plugins, location);
            dialog.show();
            dialog.NameEdit()->setText(name);
            dialog.OkButton()->click();
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(dialog.ProjectFolder(), m_location + name + "/");
            EXPECT_EQ(dialog.ProjectFileName(), name + ".cxs");
            EXPECT_EQ(dialog.ProjectFilePath(), m_location + name + ".cxs");
            // The plug-in name is the chosen base name "Zel101" plus ".dll", even though the file
            // found is Zel101.so.
            EXPECT_EQ(dialog.PluginFileName(), "Zel101.dll");
            EXPECT_TRUE(QFileInfo(dialog.ProjectFolder()).isDir());
        }
    }
    // What is remembered is the combo's text, the base name without any suffix.
    EXPECT_EQ(QSettings().value(kRemembered).toString(), "Zel101");
}

TEST_F(NewTestDlgTest, BrowsingForAFolderKeepsTheTypedNameAndThePickedProtocol)
{
    const QString other = m_root.path() + "/other";
    QDir().mkpath(other);
    CNewTestDlg dialog(nullptr, {}, m_plugins, m_location);
    dialog.show();
    dialog.NameEdit()->setText("typed");
    dialog.ProtocolCombo()->setCurrentText("Zel104");
    // The handler points the file dialog at the other folder and accepts it through invokeMethod,
    // because accept is a slot.
    guitest::CModalHandler choose([&](QWidget* modal) {
        auto* files = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(files, nullptr);
        files->setDirectory(other);
        QMetaObject::invokeMethod(files, "accept");
    });
    QPushButton* browse = nullptr;
    // The browse button is found by its text.
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text() == QString::fromUtf8("浏览..."))
            browse = button;
    ASSERT_NE(browse, nullptr);
    browse->click();
    EXPECT_EQ(choose.Count(), 1);
    EXPECT_EQ(dialog.LocationEdit()->text(), other);
    EXPECT_EQ(dialog.NameEdit()->text(), "typed");
    EXPECT_EQ(dialog.ProtocolCombo()->currentText(), "Zel104");
    dialog.OkButton()->click();
    EXPECT_EQ(dialog.ProjectFilePath(), other + "/typed.cxs");
    EXPECT_EQ(dialog.PluginFileName(), "Zel104.dll");
}

TEST_F(NewTestDlgTest, ListsThePluginModulesSortedAndSelectsTheRememberedOne)
{
    {
        CNewTestDlg dialog(nullptr, {}, m_plugins, m_location);
        QStringList items;
        for (int i = 0; i < dialog.ProtocolCombo()->count(); ++i)
            items << dialog.ProtocolCombo()->itemText(i);
        // The list is sorted (Zel101 before Zel104) whatever the order the files were made in.
        EXPECT_EQ(items, QStringList({"Zel101", "Zel104"}));
        EXPECT_EQ(dialog.ProtocolCombo()->currentText(), "Zel101");
    }
    // The remembered name is matched regardless of case: "zel104" selects "Zel104".
    QSettings().setValue(kRemembered, "zel104");
    {
        CNewTestDlg dialog(nullptr, {}, m_plugins, m_location);
        EXPECT_EQ(dialog.ProtocolCombo()->currentText(), "Zel104");
    }
    QSettings().setValue(kRemembered, "Gone");
    {
        CNewTestDlg dialog(nullptr, {}, m_plugins, m_location);
        EXPECT_EQ(dialog.ProtocolCombo()->currentText(), "Zel101");
        dialog.show();
        dialog.NameEdit()->setText("fresh");
        dialog.OkButton()->click();
        // An unknown remembered name falls back to the first item, and accepting then stores that
        // item in place of "Gone".
        EXPECT_EQ(QSettings().value(kRemembered).toString(), "Zel101");
    }
}

TEST_F(NewTestDlgTest, RememberedProtocolMatchesExactlyBeforeByPrefixFromTheSecondItem)
{
    struct TCase {
        QStringList items;
        QString remembered;
        int expected;
    };
    // "zel10" picks 0 because an exact match wins over a prefix. "zel" is a prefix of both items
    // but gives 1, since the prefix search starts at the second item. An empty remembered name or
    // an empty list gives -1.
    const TCase cases[] = {
        {{"Zel10", "Zel101"}, "zel10", 0},
        {{"Zel101", "Zel104"}, "zel", 1},
        {{"Zel101", "Zel104"}, "ZEL101", 0},
        {{"Abc", "Zel101"}, "abc", 0},
        {{"Zel101", "Zel104"}, "Gone", -1},
        {{"Zel101", "Zel104"}, "", -1},
        {{}, "x", -1},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(CNewTestDlg::FindRemembered(c.items, c.remembered), c.expected) << c.remembered.toStdString();
}

TEST_F(NewTestDlgTest, EmptyPluginFolderGivesAnEmptyListAndStillAccepts)
{
    const QString empty = m_root.path() + "/empty/";
    QDir().mkpath(empty);
    CNewTestDlg dialog(nullptr, {}, empty, m_location);
    EXPECT_EQ(dialog.ProtocolCombo()->count(), 0);
    dialog.show();
    dialog.NameEdit()->setText("p");
    dialog.OkButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // With no plug-ins the base name is empty, so only ".dll" is left.
    EXPECT_EQ(dialog.PluginFileName(), ".dll");
}

TEST_F(NewTestDlgTest, CancelCreatesNothingAndRemembersNothing)
{
    CNewTestDlg dialog(nullptr, {}, m_plugins, m_location);
    dialog.show();
    dialog.NameEdit()->setText("never");
    // Rejecting directly must leave no folder and no remembered protocol.
    dialog.reject();
    EXPECT_FALSE(QFileInfo::exists(m_location + "never"));
    EXPECT_FALSE(QSettings().contains(kRemembered));
}

} // namespace
