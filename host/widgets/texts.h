// The texts of the widget bases and frame bases, in one table.
#pragma once

namespace WidgetTexts {

inline constexpr char kMenuButton[] = "菜单";
inline constexpr char kNewHorizontalGroup[] = "新建水平选项卡组";
inline constexpr char kNewVerticalGroup[] = "新建垂直选项卡组";
inline constexpr char kMoveToNextGroup[] = "移到下一个选项卡组";
inline constexpr char kMoveToPreviousGroup[] = "移到上一个选项卡组";
inline constexpr char kDockDocument[] = "停靠文档";
inline constexpr char kCancel[] = "取消";
inline constexpr char kWindowList[] = "窗口(&W)";
inline constexpr char kWindowListActivate[] = "激活(&A)";
inline constexpr char kWindowListClose[] = "关闭窗口(&C)";
inline constexpr char kWindowListOk[] = "确定";
inline constexpr char kTrue[] = "√";
inline constexpr char kFalse[] = "×";
inline constexpr char kNoChoice[] = "无选择项";
// A value typed into a grid that is refused (not texts of the Windows build, whose grid
// took such values silently): the row's name, the typed text and why; the reasons are
// those of the variant conversion, and the range of a setting that has one.
inline constexpr char kValueRefused[] = "%1：“%2”无效，类型转换错误：%3";
inline constexpr char kTypeMismatch[] = "类型不匹配";
inline constexpr char kOverflow[] = "溢出";
inline constexpr char kOutOfRange[] = "超出范围%1-%2";

} // namespace WidgetTexts
