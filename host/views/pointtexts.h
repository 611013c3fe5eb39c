// The texts of the point windows and their pages, in one table.
#pragma once

namespace PointWndTexts {

// The point windows' menu and toolbar texts, as UTF-8 narrow literals; being inline constexpr
// arrays, each has one definition across every file that includes this header.
inline constexpr char kImportTable[] = "导入点表";
inline constexpr char kExportTable[] = "导出点表";
inline constexpr char kClearTable[] = "清空点表";
inline constexpr char kStartNumber[] = "起始点号";
inline constexpr char kStyleMenu[] = "样式";
inline constexpr char kListStyle[] = "列表样式";
inline constexpr char kDetailsStyle[] = "详细信息";
inline constexpr char kShowTips[] = "显示或隐藏提示窗";
inline constexpr char kAssignNumbers[] = "点号赋值";
inline constexpr char kZeroAll[] = "全部清零";
inline constexpr char kZeroMenu[] = "清零";
inline constexpr char kSimulate[] = "动态特性仿真";
inline constexpr char kSimulateMenu[] = "动态仿真";
inline constexpr char kSequential[] = "顺序变位";
inline constexpr char kEvery200Ms[] = "间隔200毫秒";
inline constexpr char kEvery1S[] = "间隔1秒";
inline constexpr char kEvery5S[] = "间隔5秒";
inline constexpr char kEvery10S[] = "间隔10秒";
inline constexpr char kAvalanche[] = "雪崩测试";
// The table ends here; unlike the project windows' menu texts, none of these entries carries a
// "[&X]" keyboard mnemonic.
inline constexpr char kPropertiesMenu[] = "属性设置";

} // namespace PointWndTexts
