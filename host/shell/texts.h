// The texts of the application and its main window, in one table.
#pragma once

namespace ShellTexts {

inline constexpr char kTitle[] = "HV-735电力规约分析系统";
inline constexpr char kMessageCaption[] = "HV-735电力规约分析系统(内测版)";
inline constexpr char kToolBarTitle[] = "标准的工具栏";
inline constexpr char kMasterProject[] = "主站模拟";
inline constexpr char kSlaveProject[] = "子站模拟";
inline constexpr char kMonitorProject[] = "监听";
inline constexpr char kOpenButton[] = "打开";
inline constexpr char kHexButton[] = "十六进制";

// Sub-menus of the menu behind "菜单".
inline constexpr char kFileMenu[] = "文件[&F]";
inline constexpr char kTestMenu[] = "测试[&T]";
inline constexpr char kViewMenu[] = "视图[&V]";
inline constexpr char kWindowMenu[] = "窗口[&W]";
inline constexpr char kHelpMenu[] = "帮助[&H]";

// Commands: menu texts.
inline constexpr char kCmdNewMaster[] = "主站模拟[&M]";
inline constexpr char kCmdNewSlave[] = "子站模拟[&S]";
inline constexpr char kCmdNewMonitor[] = "监听[&C]";
inline constexpr char kCmdOpen[] = "打开[&O]...";
inline constexpr char kCmdSave[] = "保存[&S]";
inline constexpr char kCmdSaveAll[] = "全部保存";
inline constexpr char kCmdPrintSetup[] = "打印设置[&R]...";
// The menu texts of the frame list's print commands (its toolbar's tips are its own).
inline constexpr char kCmdPrint[] = "打印[&P]...";
inline constexpr char kCmdPrintDirect[] = "直接打印[&D]";
inline constexpr char kCmdPreview[] = "打印预览[&V]";
inline constexpr char kCmdExit[] = "退出[&X]";
inline constexpr char kCmdClearEvents[] = "清空事件";
inline constexpr char kCmdClearOutputs[] = "清空输出";
inline constexpr char kCmdClearAll[] = "清空全部";
inline constexpr char kCmdHex[] = "十六进制显示[&H]";
inline constexpr char kCmdFullScreen[] = "全屏显示";
inline constexpr char kCmdCloseAll[] = "关闭所有窗口";
inline constexpr char kCmdAbout[] = "关于内测版本(&A)...";

// Opening and saving projects.
inline constexpr char kOpenTitle[] = "打开";
inline constexpr char kSaveAsTitle[] = "另存为";
inline constexpr char kProjectFilter[] = "Corvexa solution Files(*.cxs)";
inline constexpr char kAllFilesFilter[] = "所有文件(*.*)";
inline constexpr char kRecentFileText[] = "&%1 %2";
// Not a text of the Windows build, whose framework told this in its own words.
inline constexpr char kOpenFailed[] = "无法打开文件：%1";

} // namespace ShellTexts
