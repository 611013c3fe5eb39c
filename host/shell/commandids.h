// Command ids of the application and its main window (the document's are DocCommand).
#pragma once

namespace ShellCommand {

inline constexpr int kMenuButton = 118;
inline constexpr int kHexDisplay = 32859;
inline constexpr int kSaveAll = 33088;
inline constexpr int kNewSlave = 33093;
inline constexpr int kNewMonitor = 33154;
inline constexpr int kFullScreen = 33201;
inline constexpr int kNewMaster = 57600;
inline constexpr int kOpen = 57601;
inline constexpr int kSave = 57603;
inline constexpr int kPrintSetup = 57606;
// The recent project files, most recent first.
inline constexpr int kRecentFile1 = 57616;
inline constexpr int kRecentFileCount = 4;
inline constexpr int kAbout = 57664;
inline constexpr int kExit = 57665;

} // namespace ShellCommand
