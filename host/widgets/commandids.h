// Command ids of the frame bases' own commands (tab groups, window list).
#pragma once

namespace CommandId {

inline constexpr int kWindowList = 130;
inline constexpr int kDockDocument = 33165;
inline constexpr int kNewHorizontalGroup = 33166;
inline constexpr int kNewVerticalGroup = 33167;
inline constexpr int kMoveToNextGroup = 33168;
inline constexpr int kMoveToPreviousGroup = 33169;
inline constexpr int kCancelMenu = 33170;
inline constexpr int kCloseAllWindows = 33173;

} // namespace CommandId
