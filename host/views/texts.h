// The texts of the project windows, in one table.
#pragma once

namespace ViewTexts {

// Title of the project view's left pane; CVantrelView sets it on the splitter's first pane.
inline constexpr char kExplorer[] = "测试资源管理器";

// The explorer's tree and its menu.
inline constexpr char kDevicesRoot[] = "测试终端";
inline constexpr char kPlanRoot[] = "测试计划";
inline constexpr char kStatisticsRoot[] = "统计";
inline constexpr char kAddItem[] = "添加...";
inline constexpr char kStatChannel[] = "通道报文统计";
inline constexpr char kStatTelesignal[] = "遥信统计";
inline constexpr char kStatTelemetry[] = "遥测统计";
inline constexpr char kStatTelecontrol[] = "遥控统计";
inline constexpr char kMenuTree[] = "树操作";
// In a Qt menu text the "&" marks the letter after it as the item's keyboard mnemonic; the
// brackets around it are shown as written.
inline constexpr char kMenuDelete[] = "删除[&D]";
inline constexpr char kMenuRename[] = "重命名[&R]";
inline constexpr char kMenuOpen[] = "打开[&S]...";
inline constexpr char kMenuImmediate[] = "即时命令";
// Also the second pane's first title, which matches tab 0 until a tab change replaces it with the
// active tab's label.
inline constexpr char kFramesTab[] = "通道数据";
inline constexpr char kTelemetryTab[] = "遥测";
inline constexpr char kTelesignalTab[] = "遥信";
inline constexpr char kTelecontrolTab[] = "遥控";
inline constexpr char kEventsTab[] = "事件";
inline constexpr char kOutputTab[] = "输出";

// printf format for CVantrelView::ErrorRateText: two doubles, send then receive, with two
// decimals, each followed by a literal percent sign written as %%.
inline constexpr char kErrorRate[] = "通道误码率: 发送=%0.2lf%%, 接收=%0.2lf%%";
// Format for CVantrelView::PageText: a long page number, then an int page count; the argument
// types passed there must keep matching these conversions.
inline constexpr char kPage[] = "页%ld/共%d页";
// Added to the record pages while frames of the run were not stored.
inline constexpr char kNotStored[] = " 未保存%llu帧";

// Asked by CVantrelFrame::QueryClose with Yes and No buttons, and the loaded project's title
// passed along.
inline constexpr char kAskClose[] = "是否退出?";
inline constexpr char kTipLocation[] = "文件位置：";
inline constexpr char kTipProtocol[] = "协议类型：";
inline constexpr char kTipKind[] = "项目类型：";
inline constexpr char kTipStorage[] = "存储位置：";
// CVantrelFrame::ToolTipText picks these three by protocol kind minus one: kind 1 gives the first,
// kind 3 the last.
inline constexpr char kKindMaster[] = "主站模拟";
inline constexpr char kKindSlave[] = "子站模拟";
inline constexpr char kKindMonitor[] = "监听";

// The frame list page.
inline constexpr char kFrameDetail[] = "帧解析树";
inline constexpr char kHexDetail[] = "十六进制详解";
inline constexpr char kTipCopy[] = "拷贝";
inline constexpr char kTipSelectAll[] = "全选";
inline constexpr char kTipFirstPage[] = "第一页";
inline constexpr char kTipPreviousPage[] = "前一页";
inline constexpr char kTipNextPage[] = "后一页";
inline constexpr char kTipLastPage[] = "最末页";
inline constexpr char kTipClearFrames[] = "通道数据";
inline constexpr char kTipAutoScroll[] = "自动滚屏";
inline constexpr char kMenuCopy[] = "复制[&C]";
inline constexpr char kMenuFirstPage[] = "第一页[&B]";
inline constexpr char kMenuPreviousPage[] = "前一页[&P]";
inline constexpr char kMenuNextPage[] = "后一页[&N]";
inline constexpr char kMenuLastPage[] = "最末页[&E]";
inline constexpr char kMenuClear[] = "清空[&K]";
inline constexpr char kTipPrint[] = "打印";
inline constexpr char kTipPreview[] = "打印预览";
// A font family name, not display text.
inline constexpr char kPrintFace[] = "Courier New";
inline constexpr char kNoPrinter[] = "没有可用的打印机。";
inline constexpr char kCannotAnalyse[] = "无法解析";
inline constexpr char kExpandAll[] = "全部展开";
inline constexpr char kCollapseAll[] = "全部收起";

} // namespace ViewTexts
