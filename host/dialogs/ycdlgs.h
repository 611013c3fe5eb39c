// The telemetry dialogs: the simulation dialog CYCDlg (a constant at once, or a random,
// linear or sine generator per point) and the set dialogs CYCSetDlg and CSlaveYCDlg
// (name, scaling and alarm properties). Every field is read and checked before
// anything is applied: a field that does not parse, or a range no generator can run,
// shows its message with the focus on the field and changes nothing. GUI thread only.
#pragma once

#include "host/dialogs/pointdlgs.h"
#include "host/sim/dataproductor.h"

#include <optional>

class QCheckBox;
class QComboBox;

class CYCDlg : public CDialogEx {
    Q_OBJECT
public:
    enum Type { kConstant, kRandom, kLinear, kSine };
    static constexpr int kTicksPerSecond = 10;

    CYCDlg(CDataProductor<CLineInfoNode>* line, CDataProductor<CRandInfoNode>* random,
           CDataProductor<CSinInfoNode>* sine, QWidget* parent);

    void AddInfo(IInfo* point) { m_points.AddInfo(point); }

    QComboBox* TypeList() const { return m_type; }
    QLineEdit* ConstantEdit() const { return m_constant; }
    QLineEdit* UpperEdit() const { return m_upper; }
    QLineEdit* LowerEdit() const { return m_lower; }
    QLineEdit* CurvePeriodEdit() const { return m_curvePeriod; }
    QLineEdit* SamplingEdit() const { return m_sampling; }

    void showEvent(QShowEvent* event) override;
    void accept() override;

private:
    void UpdateEnabling();

    CDataProductor<CLineInfoNode>* m_lineProductor;
    CDataProductor<CRandInfoNode>* m_randomProductor;
    CDataProductor<CSinInfoNode>* m_sineProductor;
    CPointList m_points;
    QComboBox* m_type;
    QLineEdit* m_constant;
    QLineEdit* m_upper;
    QLineEdit* m_lower;
    QLineEdit* m_curvePeriod;
    QLineEdit* m_sampling;
    bool m_initialised = false;
};

class CYCSetDlg : public CDialogEx {
    Q_OBJECT
public:
    explicit CYCSetDlg(QWidget* parent) : CYCSetDlg(parent, false) {}

    void AddInfo(IInfo* point) { m_points.AddInfo(point); }

    QLineEdit* NameEdit() const { return m_name; }
    // The edit of a numeric property (coefficient, dead band, limits, equal value,
    // sudden-change band), null for another id.
    QLineEdit* ValueEdit(int32_t id) const;
    // The check box of an alarm switch, null for another id.
    QCheckBox* AlarmCheck(int32_t id) const;

    void showEvent(QShowEvent* event) override;
    void accept() override;

protected:
    // The slave layout adds the quality group, which carries nothing.
    CYCSetDlg(QWidget* parent, bool slaveLayout);

private:
    struct Field {
        int32_t id;
        QLineEdit* edit;
        QCheckBox* check;
    };

    CPointList m_points;
    QLineEdit* m_name;
    std::vector<Field> m_fields;
    bool m_initialised = false;
};

class CSlaveYCDlg : public CYCSetDlg {
    Q_OBJECT
public:
    explicit CSlaveYCDlg(QWidget* parent) : CYCSetDlg(parent, true) {}
};
