// The texts of the project windows, in one table.
#pragma once

namespace ViewTexts {

inline constexpr char kExplorer[] = "测试资源管理器";
inline constexpr char kFramesTab[] = "通道数据";
inline constexpr char kTelemetryTab[] = "遥测";
inline constexpr char kTelesignalTab[] = "遥信";
inline constexpr char kTelecontrolTab[] = "遥控";
inline constexpr char kEventsTab[] = "事件";
inline constexpr char kOutputTab[] = "输出";

inline constexpr char kErrorRate[] = "通道误码率: 发送=%0.2lf%%, 接收=%0.2lf%%";
inline constexpr char kPage[] = "页%ld/共%d页";

inline constexpr char kAskClose[] = "是否退出?";
inline constexpr char kTipLocation[] = "文件位置：";
inline constexpr char kTipProtocol[] = "协议类型：";
inline constexpr char kTipKind[] = "项目类型：";
inline constexpr char kTipStorage[] = "存储位置：";
inline constexpr char kKindMaster[] = "主站模拟";
inline constexpr char kKindSlave[] = "子站模拟";
inline constexpr char kKindMonitor[] = "监听";


} // namespace ViewTexts
