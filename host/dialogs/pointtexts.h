// The texts of the point dialogs (simulation, telemetry, telesignal, telecontrol and
// start number), in one table.
#pragma once

namespace PointTexts {

// PointDialog::Format decodes these texts as UTF-8, so they must stay valid UTF-8.
inline constexpr char kOk[] = "确定";
inline constexpr char kCancel[] = "取消";
inline constexpr char kName[] = "名称";
// This printf format takes the base caption, the point number and the name, for example "遥控 -
// 5(K1)".
inline constexpr char kOnePointCaption[] = "%s - %d(%s)";
// This format takes the base caption and the range text.
inline constexpr char kRangeCaption[] = "%s - %s";
// The range takes the first and last point numbers, giving "(3-9)", which the range caption then
// puts after the base.
inline constexpr char kRange[] = "(%d-%d)";
inline constexpr char kEnterNumber[] = "Please enter a number.";
inline constexpr char kEnterInteger[] = "Please enter an integer.";
// The integer form takes two int values; the number form takes two texts already formatted by the
// caller.
inline constexpr char kIntegerBetween[] = "Please enter an integer between %d and %d.";
inline constexpr char kNumberBetween[] = "Please enter a number between %s and %s.";

// Telecontrol.
inline constexpr char kYkCaption[] = "遥控";
// The behaviour and action titles label CYKDlg's two radio groups, one each.
inline constexpr char kYkBehaviour[] = "遥控行为";
inline constexpr char kYkSelect[] = "选择";
inline constexpr char kYkExecute[] = "执行";
inline constexpr char kYkCancel[] = "撤销";
inline constexpr char kYkAction[] = "遥控动作";
inline constexpr char kYkOpen[] = "分";
inline constexpr char kYkClose[] = "合";
// CYKDlg shows this message when the point refuses the command code or when it has no point or
// action.
inline constexpr char kYkFailed[] = "遥控操作失败";

// Telesignal.
inline constexpr char kYxCaption[] = "遥信";

// Start number.
inline constexpr char kStartCaption[] = "起始点号";

// Telemetry simulation.
inline constexpr char kSimCaption[] = "遥测仿真";
inline constexpr char kSimGroup[] = "动态特性仿真";
inline constexpr char kSimType[] = "类型";
inline constexpr char kSimConstant[] = "常量";
inline constexpr char kSimRandom[] = "随机";
inline constexpr char kSimLinear[] = "线性";
inline constexpr char kSimSine[] = "正弦";
inline constexpr char kSimUpper[] = "上限";
inline constexpr char kSimLower[] = "下限";
inline constexpr char kSimCurvePeriod[] = "曲线周期";
inline constexpr char kSimSampling[] = "采样周期";
inline constexpr char kSimSeconds[] = "秒";

// Telemetry settings.
inline constexpr char kYcCaption[] = "遥测";
inline constexpr char kYcCoefficient[] = "系数";
inline constexpr char kYcDeadband[] = "死区值";
inline constexpr char kYcLimits[] = "越限告警";
inline constexpr char kYcUpper[] = "告警上限";
inline constexpr char kYcLower[] = "告警下限";
inline constexpr char kYcLimitAlarm[] = "越限告警？";
inline constexpr char kYcSudden[] = "突变告警";
inline constexpr char kYcSuddenBand[] = "突变死区";
inline constexpr char kYcSuddenAlarm[] = "突变告警？";
inline constexpr char kYcEqual[] = "等量告警";
inline constexpr char kYcEqualValue[] = "等量值";
inline constexpr char kYcEqualAlarm[] = "等量告警？";
inline constexpr char kYcQuality[] = "品质描述";
// The array holds exactly five flag names, in this order.
inline constexpr const char* kYcQualityFlags[] = {"OV", "BL", "SB", "NT", "IV"};

} // namespace PointTexts
