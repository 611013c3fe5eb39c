// CInputDlg "手动报文测试": the program's one manual frame sender. The user types a frame in
// hex or as characters (or fills it from one of the protocol's command templates) and
// "发送" hands the bytes unchanged to IProtocol::SendFrame, marked as sent by hand.
//
// The dialog is created at its first use and then only shown and hidden; its field keeps
// its content and mode between openings. It is bound to one project document at a time
// and follows that document's lifetime: Release unbinds and hides it when the document
// lets go of its protocol object, and without a document it sends nothing and builds no
// template menu. GUI thread only.
#pragma once

#include <QPointer>
#include <functional>

#include "host/widgets/dialogex.h"

class CHexEditCtrl;
class CIconMenu;
class CVantrelDoc;
class ICmd;
class QCheckBox;
class QPushButton;
class QToolButton;

class CInputDlg : public CDialogEx {
    Q_OBJECT
public:
    static constexpr int kPrimaryBase = 1000;
    static constexpr int kSecondaryBase = 10000;
    static constexpr int kFlagSentByHand = 0x200;
    static constexpr int kPlacementOffset = 100;

    // Runs the template editor on a command; true when the user confirmed it.
    using EditCommand = std::function<bool(ICmd* command, QWidget* parent)>;

    // The dialog, or null before its first use.
    static CInputDlg* Instance();
    // Opens the dialog for a document (nothing without one), creating it at its first use
    // with the main window as parent, placed beside the main window's top-left corner.
    static void Show(CVantrelDoc* doc, QWidget* mainWindow);
    // Unbinds and hides the dialog when it is bound to the document.
    static void Release(CVantrelDoc* doc);
    // The editor run on a chosen template in place of the test-command editor; null
    // restores that editor.
    static void SetCommandEditor(EditCommand editor);

    explicit CInputDlg(QWidget* parent);

    void SetDocument(CVantrelDoc* doc);
    CVantrelDoc* Document() const { return m_doc; }

    CHexEditCtrl* Input() const { return m_input; }
    QToolButton* TemplateButton() const { return m_templates; }
    CIconMenu* TemplateMenu() const { return m_menu; }
    QCheckBox* HexBox() const { return m_hexBox; }
    QPushButton* SendButton() const { return m_send; }

    // Sends the field's bytes through the document's protocol.
    void Send();
    // Fills the field from the template with a menu item's id.
    void ChooseTemplate(int id);

protected:
    void UpdateControls() override;

private:
    void RebuildMenu();
    bool CanSend();

    CVantrelDoc* m_doc = nullptr;
    CHexEditCtrl* m_input;
    QToolButton* m_templates;
    CIconMenu* m_menu = nullptr;
    QCheckBox* m_hexBox;
    QPushButton* m_send;
};
