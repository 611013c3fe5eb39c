// The texts of the host's list models, in one table.
#pragma once

namespace ModelTexts {

// The headers of the output list's two columns, in column order.
inline constexpr char kOutputTimeColumn[] = "接收时间";
inline constexpr char kOutputTextColumn[] = "输出内容";
// Wraps the formatted time stamp in square brackets.
inline constexpr char kOutputTime[] = "[%s]";
// Takes year, month, day, hour, minute, second and millisecond in that order, each zero-padded.
inline constexpr char kOutputTimeFormat[] = "%04d-%02d-%02d %02d:%02d:%02d:%03d";

inline constexpr char kFrameTimeColumn[] = "时标";
inline constexpr char kFrameSummaryColumn[] = "帧简析";
inline constexpr char kFrameDataColumn[] = "帧数据";
// The two-character direction marks; the printed header uses the three-character marks below.
inline constexpr char kCopyDownlink[] = "->";
inline constexpr char kCopyOther[] = "<-";
inline constexpr char kPrintDownlink[] = "-->";
inline constexpr char kPrintOther[] = "<--";
// Filled in order with the direction mark, the record's time and its summary.
inline constexpr char kPrintHeader[] = "%s [%s]: %s";

} // namespace ModelTexts

namespace InfoTexts {

inline constexpr char kNumberColumn[] = "点号";
inline constexpr char kNameColumn[] = "名称";
inline constexpr char kValueColumn[] = "值";
inline constexpr char kOffsetColumn[] = "+%d";
inline constexpr char kDeviceHeader[] = "%s - %u";
// Two numbers padded to four digits, such as 0010-0019.
inline constexpr char kRowRange[] = "%04d-%04d";
// Uppercase hexadecimal with a 0x prefix.
inline constexpr char kHexValue[] = "0x%X";
inline constexpr char kTipStart[] = "<table border='1'><tbody>";
// One tooltip row, a label cell then a value cell, placed between kTipStart and kTipEnd.
inline constexpr char kTipRow[] = "<tr><td width='130'>%s</td><td width=100>%s</td></tr>";
inline constexpr char kTipEnd[] = "</tbody></table>";

} // namespace InfoTexts

namespace EventTexts {

inline constexpr char kTimeColumn[] = "接收时间";
inline constexpr char kPointColumn[] = "信息体";
inline constexpr char kTextColumn[] = "事件内容";
inline constexpr char kCategoryColumn[] = "事件类别";
inline constexpr char kTime[] = "[%s]";
// A point number padded to four digits, followed by a text.
inline constexpr char kPoint[] = "[%04d] %s";
inline constexpr const char* kCategoryNames[] = {"系统事件", "SOE", "遥信变位", "遥测越限",
                                                 "遥控选择", "遥控执行", "遥控取消"};

} // namespace EventTexts
