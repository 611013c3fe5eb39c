// Every text of the IEC 101 plug-in that a user sees outside the shared ASDU layer
// (asdu/texts.h, included here, so that Zel101::Text holds both), kept in one place,
// exactly as the system shows it: the FT1.2 frame and its link-function names, devices,
// settings and filters, and the texts of the roles (master, slave, monitor). The
// link-function name tables are defined in texts101.cpp.
#pragma once

#include "framework/param.h"
#include "framework/paramvalue.h"
#include "zel101/asdu/texts.h"

namespace Zel101 {

// The function-code table of primary (PRM 1) or secondary (PRM 0) frames.
const NameEntry* GetLinkFunctionNameTable(bool primary);

}  // namespace Zel101

namespace Zel101::Text {

// FT1.2 frame.
inline constexpr char kBadStart[] = "启动字符错";
inline constexpr char kLengthMismatch[] = "长度不匹配";
inline constexpr char kBadChecksum[] = "校验错";
inline constexpr char kBadEnd[] = "结束字符错";
inline constexpr char kShortFrame[] = "短帧";
inline constexpr char kMissingOpen[] = "(缺失:";
inline constexpr char kMissingClose[] = ")";
inline constexpr char kAwaitStart1[] = "启动字符1";
inline constexpr char kAwaitLength1[] = "帧长1";
inline constexpr char kAwaitLength2[] = "帧长2";
inline constexpr char kAwaitStart2[] = "启动字符2";
inline constexpr char kAwaitControl[] = "控制域";
inline constexpr char kAwaitAddress[] = "地址域低八位";
inline constexpr char kAwaitAsdu[] = "应用服务数据单元";
inline constexpr char kAwaitChecksum[] = "帧校验和";
inline constexpr char kAwaitEnd[] = "结束字符16H";
inline constexpr char kSingleCharacter[] = "单字节回应";
inline constexpr char kStart68[] = "68H";
inline constexpr char kStart10[] = "10H";
inline constexpr char kEnd16[] = "16H";
inline constexpr char kLength[] = "报文长度";
inline constexpr char kLengthText[] = "报文长度=%d";
inline constexpr char kChecksum[] = "校验码";
inline constexpr char kChecksumText[] = "校验码=%0XH";
inline constexpr char kControl[] = "控制域";
inline constexpr char kControlText[] = "控制域=%0XH, %s";
inline constexpr char kDir[] = "传输方向DIR";
inline constexpr char kDirBalancedText[] = "传输方向DIR=%d, %s";
inline constexpr char kDirText[] = "传输方向DIR=%d";
inline constexpr char kDirDown[] = "主站下行报文";
inline constexpr char kDirUp[] = "终端上行报文";
inline constexpr char kPrm[] = "启动标志位PRM";
inline constexpr char kPrmText[] = "启动标志位PRM=%d, %s";
inline constexpr char kPrimary[] = "启动站";
inline constexpr char kSecondary[] = "从动站";
inline constexpr char kFcb[] = "帧计数位";
inline constexpr char kFcbText[] = "帧计数位FCB=%d";
inline constexpr char kFcv[] = "帧计数有效位";
inline constexpr char kFcvText[] = "帧计数有效位FCV=%d";
inline constexpr char kAcd[] = "请求访问位ACD";
inline constexpr char kAcdText[] = "请求访问位ACD=%d";
inline constexpr char kDfc[] = "数据流控制位DFC";
inline constexpr char kDfcText[] = "数据流控制位DFC=%d";
inline constexpr char kFunction[] = "链路功能码";
inline constexpr char kFunctionText[] = "链路功能码=%0XH, %s";
inline constexpr char kLinkAddress[] = "地址域";
inline constexpr char kLinkAddressText[] = "地址域=%u";

// Device settings tree (besides what the 104 plug-in's stations share, in asdu/texts.h).
inline constexpr char kDeviceLinkAddress[] = "链路地址";
inline constexpr char kDeviceFirstNumber[] = "起始点号";

// Protocol settings: the field length of the 101 plug-in's own in the group of field
// lengths (the group and the ASDU field lengths are in asdu/texts.h).
inline constexpr char kLinkAddressLength[] = "链路地址长度";

// Frame filters: criteria names the host's filter expressions use, and their captions.
inline constexpr char kAsduFilterRoot[] = "101asdu";
inline constexpr char kInfoFilterRoot[] = "101asdu_info";
inline constexpr char kFilterRootText[] = "IEC60870-5-101-asdu";
inline constexpr char kFilterType[] = "type";
inline constexpr char kFilterTypeText[] = "应用单元数据类型";
inline constexpr char kFilterAddress[] = "address";
inline constexpr char kFilterAddressText[] = "公共地址";
inline constexpr char kFilterCause[] = "cause";
inline constexpr char kFilterCauseText[] = "传送原因";
inline constexpr char kFilterOa[] = "oa";
inline constexpr char kFilterOaText[] = "源发地址";
inline constexpr char kFilterPn[] = "pn";
inline constexpr char kFilterPnText[] = "PN位";
inline constexpr char kFilterTest[] = "test";
inline constexpr char kFilterTestText[] = "Test位";
inline constexpr char kFilterSq[] = "sq";
inline constexpr char kFilterSqText[] = "SQ顺序位";
inline constexpr char kFilterCount[] = "count";
inline constexpr char kFilterCountText[] = "信息体数量";
inline constexpr char kFilterInfoAddress[] = "address";
inline constexpr char kFilterInfoAddressText[] = "信息体地址";
inline constexpr char kFilterValue[] = "value";
inline constexpr char kFilterValueText[] = "信息体值";

// Both stations: the communication settings tree and what their links report.
inline constexpr char kBalanced[] = "平衡模式?";
inline constexpr char kSessionClosed[] = "会话关闭";
inline constexpr char kLocalInitDone[] = "本地请求初始化过程完成";
inline constexpr char kUnknownDevice[] = "没找到对应的设备，链路地址[%d]可能不正确";
inline constexpr char kDeviceInterrupted[] = "设备[%s,%d]已中断...";

}  // namespace Zel101::Text

// Master station: settings, immediate commands, link and application reports.
namespace Zel101::MasterText {

// Communication settings tree.
inline constexpr char kSendInterval[] = "发送间隔(毫秒)";
inline constexpr char kLongNoResponse[] = "长期不响应间隔(秒)";

// Master device tree (besides the device texts of the IEC 101 module and the periods
// both protocols' masters share, in asdu/texts.h).
inline constexpr char kHeartbeatPeriod[] = "心跳测试周期(秒)";

// Immediate commands (besides those either protocol's master hands out, in the ASDU
// layer's table).
inline constexpr char kTestCommand[] = "测试命令";
inline constexpr char kDelayTransmission[] = "延迟传递命令";
inline constexpr char kDelayAcquisition[] = "延时获取";

// Link layer.
inline constexpr char kLinkErrorPrefix[] = "链路异常，";
inline constexpr char kAwaitRemoteInit[] = "等待远方请求初始化过程...";
inline constexpr char kRemoteInitDone[] = "远方请求初始化过程完成";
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

// Slave station: settings, link and application reports.
namespace Zel101::SlaveText {

// Link layer.
inline constexpr char kWrongDir[] = "主站报文，DIR方向位错误，应该为1";
inline constexpr char kBalancedAnswerUnsupported[] = "主站报文，平衡模式被动应答不支持的功能码%d";
inline constexpr char kUnbalancedPrm[] = "主站报文，非平衡模式PRM位错误，应为1";
inline constexpr char kResetLinkFcv[] = "主站报文，复位远方链路FCV位错误，应该为0";
inline constexpr char kResetProcessFcv[] = "主站报文，复位用户进程FCV位错误，应该为0";
inline constexpr char kTestFcv[] = "主站报文，心跳测试报文FCV位错误，应该为1";
inline constexpr char kTestFcb[] = "主站报文，心跳测试报文FCB位错误，未翻转";
inline constexpr char kUserDataFcv[] = "主站报文，发送确认用户数据FCV位错误，应该为1";
inline constexpr char kUserDataFcb[] = "主站报文，发送确认用户数据FCB位错误，未翻转";
inline constexpr char kNoReplyFcv[] = "主站报文，发送无确认报文FCV位错误，应该为0";
inline constexpr char kStatusFcv[] = "主站报文，请求链路状态FCV位错误，应该为0";
inline constexpr char kClass1Fcv[] = "主站报文，请求1级用户数据FCV位错误，应该为1";
inline constexpr char kClass2Fcv[] = "主站报文，请求2级用户数据FCV位错误，应该为1";

// Application layer.
inline constexpr char kInterrogationCause[] = "召唤命令，传送原因可能不正确，应该为激活";
inline constexpr char kTestCause[] = "测试命令，传送原因可能不正确，应该为激活";
inline constexpr char kDelayCause[] = "延时获取，传送原因可能不正确";

// Send queues: a full queue dropped its oldest unsent ASDUs (device name, link address,
// how many).
inline constexpr char kQueueOverflow[] = "设备[%s,%d]发送队列已满，丢弃了最早的%d个未发送报文";

}  // namespace Zel101::SlaveText
