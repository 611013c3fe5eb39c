// Command ids of the project view's commands and status panes.
#pragma once

namespace ViewCommand {

inline constexpr int kClearOutputs = 33178;
inline constexpr int kClearEvents = 33179;
inline constexpr int kClearAll = 33220;
inline constexpr int kErrorRatePane = 59137;
inline constexpr int kPagePane = 59139;

} // namespace ViewCommand

// Command ids of the frame list page, which the main menu's print commands reach too.
namespace FrameCommand {

inline constexpr int kCopy = 57634;
inline constexpr int kSelectAll = 57642;
inline constexpr int kFirstPage = 33147;
inline constexpr int kPreviousPage = 33148;
inline constexpr int kNextPage = 33149;
inline constexpr int kLastPage = 33150;
inline constexpr int kClear = 33118;
inline constexpr int kFilter = 33151;
inline constexpr int kFind = 33152;
inline constexpr int kAutoScroll = 33228;
inline constexpr int kImport = 33163;
inline constexpr int kExport = 33204;
inline constexpr int kPlayback = 33156;
inline constexpr int kSendManual = 33123;
inline constexpr int kPrint = 57607;
inline constexpr int kPrintDirect = 57608;
inline constexpr int kPreview = 57609;

} // namespace FrameCommand
