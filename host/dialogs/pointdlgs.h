// The small point dialogs: the telecontrol step (CYKDlg), the telesignal name
// (CYXSetDlg) and the start number of a point table (CPointStartDlg). GUI thread only;
// the points are the plug-in's and are not owned.
#pragma once

#include "host/widgets/dialogex.h"

#include "framework/interfaces.h"

#include <vector>

class QDialogButtonBox;
class QLineEdit;
class QRadioButton;

namespace PointDialog {

// printf into UTF-8 text.
QString Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The buttons "确定" and "取消", bound to the dialog's accept and reject.
QDialogButtonBox* OkCancel(QDialog* dialog);

} // namespace PointDialog

// The points chosen for a dialog, each once, in the order added, and the caption they
// give: one point names its number and name, several the numbers of the first and last.
class CPointList {
public:
    void AddInfo(IInfo* point);
    const std::vector<IInfo*>& Points() const { return m_points; }
    // "(first-last)" of the list order.
    QString RangeText() const;
    // The caption for the points; the base caption alone without points.
    QString Caption(const char* base) const;

private:
    std::vector<IInfo*> m_points;
};

// Sends one telecontrol step by writing its command code into the point; a refusal
// shows "遥控操作失败" and keeps the dialog open.
class CYKDlg : public CDialogEx {
    Q_OBJECT
public:
    enum Action : int32_t { kSelect = 5, kExecute = 6, kCancelStep = 7 };
    static constexpr int32_t kCloseFlag = 0x200;

    CYKDlg(IInfo* point, QWidget* parent);

    // The code the checked buttons give, or 0 without an action.
    int32_t CommandCode() const;
    QRadioButton* ActionButton(Action action) const;
    QRadioButton* OpenButton() const { return m_open; }
    QRadioButton* CloseButton() const { return m_close; }

    void accept() override;

private:
    IInfo* m_point;
    QRadioButton* m_select;
    QRadioButton* m_execute;
    QRadioButton* m_cancel;
    QRadioButton* m_open;
    QRadioButton* m_close;
};

// The name of one telesignal point; several points only show their range.
class CYXSetDlg : public CDialogEx {
    Q_OBJECT
public:
    explicit CYXSetDlg(QWidget* parent);

    void AddInfo(IInfo* point) { m_points.AddInfo(point); }
    QLineEdit* NameEdit() const { return m_name; }

    void showEvent(QShowEvent* event) override;
    void accept() override;

private:
    CPointList m_points;
    QLineEdit* m_name;
    bool m_initialised = false;
};

// "起始点号": a signed 32-bit start number.
class CPointStartDlg : public CDialogEx {
    Q_OBJECT
public:
    CPointStartDlg(int32_t start, QWidget* parent);

    int32_t Start() const { return m_start; }
    QLineEdit* StartEdit() const { return m_edit; }

    void accept() override;

private:
    int32_t m_start;
    QLineEdit* m_edit;
};
