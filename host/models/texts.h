// The texts of the host's list models, in one table.
#pragma once

namespace ModelTexts {

inline constexpr char kOutputTimeColumn[] = "接收时间";
inline constexpr char kOutputTextColumn[] = "输出内容";
inline constexpr char kOutputTime[] = "[%s]";
inline constexpr char kOutputTimeFormat[] = "%04d-%02d-%02d %02d:%02d:%02d:%03d";

} // namespace ModelTexts
