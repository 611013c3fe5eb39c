// The texts of the host's list models, in one table.
#pragma once

namespace ModelTexts {

inline constexpr char kOutputTimeColumn[] = "接收时间";
inline constexpr char kOutputTextColumn[] = "输出内容";
inline constexpr char kOutputTime[] = "[%s]";
inline constexpr char kOutputTimeFormat[] = "%04d-%02d-%02d %02d:%02d:%02d:%03d";

inline constexpr char kFrameTimeColumn[] = "时标";
inline constexpr char kFrameSummaryColumn[] = "帧简析";
inline constexpr char kFrameDataColumn[] = "帧数据";
inline constexpr char kCopyDownlink[] = "->";
inline constexpr char kCopyOther[] = "<-";
inline constexpr char kPrintDownlink[] = "-->";
inline constexpr char kPrintOther[] = "<--";
inline constexpr char kPrintHeader[] = "%s [%s]: %s";

} // namespace ModelTexts
