// Telemetry dialogs (see ycdlgs.h). GUI thread only.
#include "host/dialogs/ycdlgs.h"

#include "host/dialogs/pointtexts.h"
#include "host/widgets/messagebox.h"
#include "host/widgets/uitext.h"

#include "framework/info.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>

using PointDialog::Format;
using PointDialog::OkCancel;

namespace {

// These limits stand for "no bound" where the chosen type does not restrict a field.
constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();

// Uses the C locale with up to 15 significant digits, so 0.1 shows as "0.1" whatever the user's
// locale. ReadNumber parses with the same locale, so a shown value reads back unchanged.
QString NumberText(double value)
{
    return QLocale::c().toString(value, 'g', 15);
}

// Refuses the field with a message and the focus on it.
void Refuse(QLineEdit* edit, const QString& message)
{
    MessageBox::Show(message);
    edit->setFocus();
    edit->selectAll();
}

// Spaces are trimmed before parsing. Text that does not parse, and an infinite or NaN result, is
// refused. On nullopt the focus is already on the field, and the caller only returns.
std::optional<double> ReadNumber(QLineEdit* edit)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(edit->text().trimmed(), &ok);
    if (!ok || !std::isfinite(value)) {
        Refuse(edit, Text(PointTexts::kEnterNumber));
        return std::nullopt;
    }
    return value;
}

// Both bounds are inclusive, and the refusal message states them. Text that is not a plain int is
// refused before the range check.
std::optional<int32_t> ReadInteger(QLineEdit* edit, int32_t low, int32_t high)
{
    bool ok = false;
    const int value = QLocale::c().toInt(edit->text().trimmed(), &ok);
    if (!ok) {
        Refuse(edit, Text(PointTexts::kEnterInteger));
        return std::nullopt;
    }
    if (value < low || value > high) {
        Refuse(edit, Format(PointTexts::kIntegerBetween, low, high));
        return std::nullopt;
    }
    return value;
}

// A bound of a generator: a number whose truncation fits 32 bits and is not below low.
std::optional<int32_t> ReadBound(QLineEdit* edit, int32_t low)
{
    const std::optional<double> value = ReadNumber(edit);
    if (!value)
        return std::nullopt;
    // Truncation goes toward zero, so 99.9 becomes 99 and -0.5 becomes 0. The range is checked on
    // the truncated value, so 2147483647.9 still passes as kInt32Max.
    const double truncated = std::trunc(*value);
    if (truncated < low || truncated > kInt32Max) {
        Refuse(edit, Format(PointTexts::kNumberBetween, std::to_string(low).c_str(),
                            std::to_string(kInt32Max).c_str()));
        return std::nullopt;
    }
    return int32_t(truncated);
}

} // namespace

CYCDlg::CYCDlg(CDataProductor<CLineInfoNode>* line, CDataProductor<CRandInfoNode>* random,
               CDataProductor<CSinInfoNode>* sine, QWidget* parent)
    : CDialogEx(parent, Text(PointTexts::kSimCaption))
    , m_lineProductor(line)
    , m_randomProductor(random)
    , m_sineProductor(sine)
    , m_type(new QComboBox(this))
    , m_constant(new QLineEdit(QStringLiteral("0"), this))
    , m_upper(new QLineEdit(QStringLiteral("100"), this))
    , m_lower(new QLineEdit(QStringLiteral("0"), this))
    , m_curvePeriod(new QLineEdit(QStringLiteral("20"), this))
    , m_sampling(new QLineEdit(QStringLiteral("2"), this))
{
    // Items go in the order of Type, so currentIndex equals the enum value that UpdateEnabling and
    // accept compare against.
    for (const char* type : {PointTexts::kSimConstant, PointTexts::kSimRandom, PointTexts::kSimLinear,
                             PointTexts::kSimSine})
        m_type->addItem(Text(type));
    m_type->setCurrentIndex(kConstant);
    auto* group = new QGroupBox(Text(PointTexts::kSimGroup), this);
    auto* form = new QFormLayout(group);
    form->addRow(Text(PointTexts::kSimType), m_type);
    form->addRow(Text(PointTexts::kSimConstant), m_constant);
    form->addRow(Text(PointTexts::kSimUpper), m_upper);
    form->addRow(Text(PointTexts::kSimLower), m_lower);
    form->addRow(Text(PointTexts::kSimCurvePeriod), m_curvePeriod);
    auto* sampling = new QHBoxLayout;
    sampling->addWidget(m_sampling);
    sampling->addWidget(new QLabel(Text(PointTexts::kSimSeconds), group));
    form->addRow(Text(PointTexts::kSimSampling), sampling);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(OkCancel(this));
    connect(m_type, &QComboBox::currentIndexChanged, this, [this] { UpdateEnabling(); });
    // Runs once here so the enabling matches the initial constant type before any change of
    // selection.
    UpdateEnabling();
}

void CYCDlg::showEvent(QShowEvent* event)
{
    // The caption is set on first show rather than in the constructor, because AddInfo supplies
    // the points after construction. Later shows keep it.
    if (!m_initialised) {
        m_initialised = true;
        setWindowTitle(m_points.Caption(PointTexts::kSimCaption));
    }
    CDialogEx::showEvent(event);
}

// The constant is editable only for kConstant. The bounds and sampling are editable for every
// generator, and the curve period only for kSine.
void CYCDlg::UpdateEnabling()
{
    const int type = m_type->currentIndex();
    m_constant->setEnabled(type == kConstant);
    m_upper->setEnabled(type != kConstant);
    m_lower->setEnabled(type != kConstant);
    m_sampling->setEnabled(type != kConstant);
    m_curvePeriod->setEnabled(type == kSine);
}

// Every field is read, including disabled ones, before any point changes. The first field that
// fails stops everything, and the dialog stays open.
void CYCDlg::accept()
{
    const int type = m_type->currentIndex();
    const std::optional<double> constant = ReadNumber(m_constant);
    if (!constant)
        return;
    const std::optional<int32_t> lower = ReadBound(m_lower, kInt32Min);
    if (!lower)
        return;
    // The generators need upper >= lower and a curve period of at least 1.
    const bool generator = type != kConstant;
    // For a generator the lower bound becomes upper's minimum, so lower 10 with upper 5 is
    // refused. For the constant type any 32-bit value passes.
    const std::optional<int32_t> upper = ReadBound(m_upper, generator ? *lower : kInt32Min);
    if (!upper)
        return;
    const std::optional<int32_t> curvePeriod = ReadInteger(m_curvePeriod, type == kSine ? 1 : kInt32Min, kInt32Max);
    if (!curvePeriod)
        return;
    // Capping sampling at kInt32Max / kTicksPerSecond (214748364 seconds) keeps the conversion to
    // ticks below within int32_t: 214748364 * 10 = 2147483640.
    const std::optional<int32_t> sampling = ReadInteger(m_sampling, generator ? 0 : kInt32Min,
                                                        generator ? kInt32Max / kTicksPerSecond : kInt32Max);
    if (!sampling)
        return;
    // Converts seconds to ticks: 2 s gives 20 ticks. The constant type needs no period, so it uses
    // 0.
    const int32_t period = generator ? *sampling * kTicksPerSecond : 0;
    // Each point is removed from all three producers before the new type is applied. A point
    // switched from linear to sine is therefore not left in the line producer.
    for (IInfo* point : m_points.Points()) {
        m_lineProductor->RemoveNode(point);
        m_randomProductor->RemoveNode(point);
        m_sineProductor->RemoveNode(point);
        switch (type) {
        case kConstant: {
            const Variant value = Variant::FromR8(*constant);
            point->SetValue(&value);
            break;
        }
        case kRandom:
            m_randomProductor->AddNode(CRandInfoNode(point, period, *upper, *lower));
            break;
        case kLinear:
            m_lineProductor->AddNode(CLineInfoNode(point, period, *upper, *lower));
            break;
        case kSine:
            m_sineProductor->AddNode(CSinInfoNode(point, period, *curvePeriod, *upper, *lower));
            break;
        default:
            break;
        }
    }
    CDialogEx::accept();
}

namespace {

// One property row. group is null for the top form. isSwitch chooses a check box over an edit, and
// initial is the edit's starting value.
struct PropertyField {
    int32_t id;
    const char* label;
    const char* group;
    bool isSwitch;
    double initial;
};

// The table's order becomes the order of m_fields, and so the order of the values written in
// accept.
const PropertyField kPropertyFields[] = {
    {kPropCoefficient, PointTexts::kYcCoefficient, nullptr, false, 1.0},
    {kPropDeadband, PointTexts::kYcDeadband, nullptr, false, 0},
    {kPropUpper, PointTexts::kYcUpper, PointTexts::kYcLimits, false, 100.0},
    {kPropLower, PointTexts::kYcLower, PointTexts::kYcLimits, false, 0},
    {kPropLimitAlarm, PointTexts::kYcLimitAlarm, PointTexts::kYcLimits, true, 0},
    {kPropEqualValue, PointTexts::kYcEqualValue, PointTexts::kYcEqual, false, 0},
    {kPropEqualAlarm, PointTexts::kYcEqualAlarm, PointTexts::kYcEqual, true, 0},
    {kPropSuddenBand, PointTexts::kYcSuddenBand, PointTexts::kYcSudden, false, 100.0},
    {kPropSuddenAlarm, PointTexts::kYcSuddenAlarm, PointTexts::kYcSudden, true, 0},
};

} // namespace

CYCSetDlg::CYCSetDlg(QWidget* parent, bool slaveLayout)
    : CDialogEx(parent, Text(PointTexts::kYcCaption)), m_name(new QLineEdit(this))
{
    auto* top = new QFormLayout;
    top->addRow(Text(PointTexts::kName), m_name);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    // The map is keyed by the title's text, so a field's group pointer finds its box through
    // string comparison.
    std::map<std::string, QFormLayout*> groups;
    // The groups in their order on the dialog: limits, sudden change, equal value.
    for (const char* title : {PointTexts::kYcLimits, PointTexts::kYcSudden, PointTexts::kYcEqual}) {
        auto* box = new QGroupBox(Text(title), this);
        groups[title] = new QFormLayout(box);
        layout->addWidget(box);
    }
    for (const PropertyField& field : kPropertyFields) {
        QFormLayout* form = top;
        if (field.group != nullptr)
            form = groups[field.group];
        if (field.isSwitch) {
            auto* check = new QCheckBox(Text(field.label), this);
            form->addRow(check);
            m_fields.push_back({field.id, nullptr, check});
        } else {
            auto* edit = new QLineEdit(NumberText(field.initial), this);
            form->addRow(Text(field.label), edit);
            m_fields.push_back({field.id, edit, nullptr});
        }
    }
    if (slaveLayout) {
        auto* quality = new QGroupBox(Text(PointTexts::kYcQuality), this);
        auto* row = new QHBoxLayout(quality);
        for (const char* flag : PointTexts::kYcQualityFlags)
            row->addWidget(new QCheckBox(Text(flag), quality));
        layout->addWidget(quality);
    }
    layout->addWidget(OkCancel(this));
}

// Linear search by property id. Switch rows store a null edit, so a switch id also yields null.
QLineEdit* CYCSetDlg::ValueEdit(int32_t id) const
{
    for (const Field& field : m_fields) {
        if (field.id == id)
            return field.edit;
    }
    return nullptr;
}

QCheckBox* CYCSetDlg::AlarmCheck(int32_t id) const
{
    for (const Field& field : m_fields) {
        if (field.id == id)
            return field.check;
    }
    return nullptr;
}

// With one point, each field is filled from that point's property. A property the point does not
// report, or one that does not convert, keeps the table's initial value. With several points the
// name is disabled and shows the range text, and with none nothing is filled.
void CYCSetDlg::showEvent(QShowEvent* event)
{
    if (!m_initialised) {
        m_initialised = true;
        const std::vector<IInfo*>& points = m_points.Points();
        setWindowTitle(m_points.Caption(PointTexts::kYcCaption));
        if (points.size() == 1) {
            IInfo* point = points[0];
            m_name->setEnabled(true);
            m_name->setText(QString::fromUtf8(point->GetName()));
            for (const Field& field : m_fields) {
                Variant value;
                if (!point->GetProperty(field.id, &value))
                    continue;
                if (field.edit != nullptr) {
                    double number = 0;
                    if (value.ToDouble(number) == VarResult::Ok)
                        field.edit->setText(NumberText(number));
                } else {
                    int32_t on = 0;
                    if (value.ToInt32(on) == VarResult::Ok)
                        field.check->setChecked(on != 0);
                }
            }
        } else if (points.size() > 1) {
            m_name->setEnabled(false);
            m_name->setText(m_points.RangeText());
        }
    }
    CDialogEx::showEvent(event);
}

// All numbers are parsed before any point changes. values lines up with m_fields by index. Every
// field is written to every point, so a multi-selection receives all shown values, not only the
// edited ones. The name is written only when exactly one point is edited.
void CYCSetDlg::accept()
{
    std::vector<Variant> values;
    for (const Field& field : m_fields) {
        if (field.check != nullptr) {
            // A switch is stored as the integer 1 or 0.
            values.push_back(Variant::FromInt(field.check->isChecked() ? 1 : 0));
            continue;
        }
        const std::optional<double> number = ReadNumber(field.edit);
        if (!number)
            return;
        values.push_back(Variant::FromR8(*number));
    }
    const std::vector<IInfo*>& points = m_points.Points();
    for (IInfo* point : points) {
        if (points.size() == 1)
            point->SetName(m_name->text().toUtf8().constData());
        for (size_t i = 0; i < m_fields.size(); ++i)
            point->SetProperty(m_fields[i].id, &values[i]);
    }
    CDialogEx::accept();
}
