// Command ids of the project view's commands and status panes.
#pragma once

namespace ViewCommand {

inline constexpr int kClearOutputs = 33178;
inline constexpr int kClearEvents = 33179;
inline constexpr int kClearAll = 33220;
inline constexpr int kErrorRatePane = 59137;
inline constexpr int kPagePane = 59139;

} // namespace ViewCommand
