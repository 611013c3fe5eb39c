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

} // namespace WidgetTexts
