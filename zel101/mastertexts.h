// Every text of the IEC 101 master station that a user sees, exactly as the system shows
// it: settings trees, immediate commands, and what the link and application layers
// report. The option lists of the length settings are kept here too.
#pragma once

#include "framework/paramvalue.h"

namespace Zel101::MasterText {

// Communication settings tree.
inline constexpr char kCommRoot[] = "通讯参数定义";
inline constexpr char kProtocolGroup[] = "协议定义";
inline constexpr char kBalanced[] = "平衡模式?";
inline constexpr char kSendInterval[] = "发送间隔(毫秒)";
inline constexpr char kLongNoResponse[] = "长期不响应间隔(秒)";
inline constexpr char kLinkAddressLength[] = "链路地址长度";
inline constexpr char kCommonAddressLength[] = "公共地址长度";
inline constexpr char kCauseLength[] = "传送原因长度";
inline constexpr char kInfoAddressLength[] = "信息体地址长度";
inline constexpr NameEntry kOneOrTwoOctets[] = {{1, "1字节"}, {2, "2字节"}, {0, nullptr}};
inline constexpr NameEntry kOneToThreeOctets[] = {{1, "1字节"}, {2, "2字节"}, {3, "3字节"}, {0, nullptr}};

// Master device tree (besides the device texts of the IEC 101 module).
inline constexpr char kPeriodGroup[] = "周期定义";
inline constexpr char kClockSyncPeriod[] = "时钟同步周期(分钟)";
inline constexpr char kGroupCallPeriod[] = "组召唤周期(分钟)";
inline constexpr char kHeartbeatPeriod[] = "心跳测试周期(秒)";
inline constexpr char kGeneralCallPeriod[] = "总召唤周期(分钟)";

// Immediate commands and the group-call parameter node.
inline constexpr char kGeneralCall[] = "总召唤";
inline constexpr char kClockSync[] = "时钟同步";
inline constexpr char kTestCommand[] = "测试命令";
inline constexpr char kResetProcess[] = "复位进程命令";
inline constexpr char kGroupCall[] = "组召唤";
inline constexpr char kGroupNumber[] = "组号";
inline constexpr char kDelayTransmission[] = "延迟传递命令";

// Sessions.
inline constexpr char kSessionClosed[] = "会话关闭";

// Link layer.
inline constexpr char kLinkErrorPrefix[] = "链路异常，";
inline constexpr char kLocalInitDone[] = "本地请求初始化过程完成";
inline constexpr char kAwaitRemoteInit[] = "等待远方请求初始化过程...";
inline constexpr char kRemoteInitDone[] = "远方请求初始化过程完成";
inline constexpr char kUnknownDevice[] = "没找到对应的设备，链路地址[%d]可能不正确";
inline constexpr char kWrongDir[] = "终端报文，DIR方向位错误，应该为0";
inline constexpr char kDataFlowOverflow[] = "子站数据流控制溢出";
inline constexpr char kBalancedAnswerUnsupported[] = "终端报文，平衡模式被动应答不支持的功能码[%d]";
inline constexpr char kUnknownAnswerFunction[] = "终端报文，未识别的响应链路功能码[%d]...";
inline constexpr char kUnbalancedPrm[] = "终端报文，非平衡模式PRM位错误，应为0";
inline constexpr char kResetFcv[] = "终端报文，复位链路FCV错误，应该为0";
inline constexpr char kUserDataFcv[] = "终端报文，发送确认用户数据FCV错误，应该为1";
inline constexpr char kFcbNotToggled[] = "终端报文，心跳测试报文FCB位错误，未翻转";
inline constexpr char kStatusFcv[] = "终端报文，请求链路状态FCV错误，应该为0";
inline constexpr char kUnknownRequestFunction[] = "终端报文，未识别的请求链路功能码[%d]...";
inline constexpr char kDeviceInterrupted[] = "设备[%s,%d]已中断...";

// Application layer.
inline constexpr char kAwaitGeneralCall[] = "等待完成总召唤...";
inline constexpr char kAwaitDelay[] = "等待完成延时获取...";
inline constexpr char kAwaitClockSync[] = "等待完成时钟同步...";
inline constexpr char kAwaitGroupCall[] = "等待组召唤终止...";
inline constexpr char kGeneralCallDone[] = "总召唤完成";
inline constexpr char kGroup1Done[] = "第一组召唤完成";
inline constexpr char kGroup2Done[] = "第二组召唤完成";
inline constexpr char kGroup9Done[] = "第九组召唤完成";
inline constexpr char kGroup10Done[] = "第十组召唤完成";
inline constexpr char kClockSyncDone[] = "时钟同步完成";
inline constexpr char kDelayDone[] = "延时获得完成";

}  // namespace Zel101::MasterText
