// Every text of the IEC 104 plug-in that a user sees, kept in one place exactly as the
// system shows it: frame kinds, U function bits, parser errors, the frame description
// and the link's error reports. The ASDU texts are those of the shared application layer
// (zel101/asdu/texts.h).
#pragma once

#include "framework/paramvalue.h"

namespace Zel104::Text {

// Frame kinds (keys: ApciFrameKind) and U function bits; both end with a null text.
extern const NameEntry kFrameKindNames[];
extern const NameEntry kUBitNames[];

// The parser.
inline constexpr char kBadStart[] = "启动字符错";
inline constexpr char kBadLength[] = "无效长度";
inline constexpr char kShortFrame[] = "短帧";
inline constexpr char kMissingOpen[] = "(缺失:";
inline constexpr char kMissingClose[] = ")";
inline constexpr char kAwaitStart[] = "启动字符";
inline constexpr char kAwaitLength[] = "帧长";
inline constexpr char kAwaitControl1[] = "控制域1";
inline constexpr char kAwaitControl2[] = "控制域2";
inline constexpr char kAwaitControl3[] = "控制域3";
inline constexpr char kAwaitControl4[] = "控制域4";
inline constexpr char kAwaitAsdu[] = "应用服务数据单元";

// The frame description.
inline constexpr char kStart68[] = "68H";
inline constexpr char kLength[] = "报文长度";
inline constexpr char kLengthText[] = "报文长度=%d";
inline constexpr char kControl[] = "控制域";
inline constexpr char kControlText[] = "控制域=%04XH, %s";
inline constexpr char kOctet1[] = "第一个八位组";
inline constexpr char kOctet1Text[] = "第一个八位组=%02XH";
inline constexpr char kOctet1SendText[] = "第一个八位组=%02XH, 发送序号:%d";
inline constexpr char kOctet1UText[] = "第一个八位组=%02XH, %s";
inline constexpr char kOctet2[] = "第二个八位组";
inline constexpr char kOctet2Text[] = "第二个八位组=%02XH";
inline constexpr char kOctet3[] = "第三个八位组";
inline constexpr char kOctet3Text[] = "第三个八位组=%02XH";
inline constexpr char kOctet3RecvText[] = "第三个八位组=%02XH, 接收序号:%d";
inline constexpr char kOctet4[] = "第四个八位组";
inline constexpr char kOctet4Text[] = "第四个八位组=%02XH";
inline constexpr char kInvalidFormat[] = "无效的格式";

// The link's reports.
inline constexpr char kStartFailed[] = "启动失败";
inline constexpr char kRemoteStop[] = "接收到远方主动退出命令";
inline constexpr char kISendOrder[] = "I格式帧发送顺序错误";
inline constexpr char kIRecvOrder[] = "I格式帧接收顺序错误";
inline constexpr char kSRecvOrder[] = "S格式帧接收顺序错误";
inline constexpr char kT1TestTimeout[] = "计时器T1超时, 发送测试帧超时";
inline constexpr char kT1IFrameTimeout[] = "I格式发送未确认计时器T1超时";
inline constexpr char kT3Timeout[] = "计时器T3超时";
inline constexpr char kIBeforeStart[] = "未启动数据传输, 收到I格式帧";
// A length octet above 253, and an ASDU too long for an APDU (its length, the most).
inline constexpr char kApduTooLong[] = "报文长度超过253, 连接断开";
inline constexpr char kAsduTooLong[] = "应用服务数据单元长度%d超过%d, 不能发送";

// Frame filters: the criteria names of the host's filter expressions and their caption.
inline constexpr char kAsduFilterRoot[] = "104asdu";
inline constexpr char kInfoFilterRoot[] = "104asdu_info";
inline constexpr char kFilterRootText[] = "IEC60870-5-104-asdu";

// The master's communication settings tree (its root is in zel101/asdu/texts.h).
inline constexpr char kPortGroup[] = "端口定义";
inline constexpr char kRemoteIp[] = "终端IP地址";
inline constexpr char kPortNumber[] = "端口号";
inline constexpr char kT0[] = "连接建立超时t0(秒)";
inline constexpr char kT1[] = "发送或测试超时t1(秒)";
inline constexpr char kT2[] = "无数据报文超时t2(秒)";
inline constexpr char kT3[] = "长期空闲超时t3(秒)";
inline constexpr char kT4[] = "应用报文确认超时t4(秒)";
inline constexpr char kK[] = "发送I帧最大未确认个数K";
inline constexpr char kW[] = "接收I帧最大未确认个数W";
// Settings the link cannot use, refused at the start (a name, its value and range; two
// names), and the warning for a W above two thirds of K.
inline constexpr char kSettingRange[] = "%s=%lld无效, 应在%lld到%lld之间";
inline constexpr char kSettingBelow[] = "%s应小于%s";
inline constexpr char kSettingNotAbove[] = "%s不能大于%s";
inline constexpr char kWindowWarning[] = "%s大于%s的2/3, 不符合IEC 60870-5-104的建议";

// The master's immediate commands (besides those both protocols' masters hand out, in
// zel101/asdu/texts.h).
inline constexpr char kTestFrame[] = "U格式测试命令";

// The master's reports: a failed connection (address, port) with the socket's reason
// (the refusal of an awaited request is in zel101/asdu/texts.h).
inline constexpr char kConnectFailed[] = "连接%s:%d失败";
inline constexpr char kReasonOpen[] = ": <";
inline constexpr char kReasonClose[] = ">";

// The channel monitor: a capture that cannot start (the root of its settings tree is in
// zel101/asdu/texts.h).
inline constexpr char kCaptureFailed[] = "监听网卡无效";

}  // namespace Zel104::Text

namespace Zel104::SlaveText {

// Communication settings tree (besides the data type of the measured values, in
// zel101/asdu/texts.h).
inline constexpr char kLocalIp[] = "本地IP地址";

// Commands with an unexpected cause.
inline constexpr char kInterrogationCause[] = "召唤命令，传送原因可能不正确，应该为激活";
inline constexpr char kTestCause[] = "测试命令，传送原因可能不正确，应该为激活";
inline constexpr char kResetCause[] = "复位进程命令，传送原因可能不正确，应该为激活";

// Send queues: a full queue dropped its oldest unsent ASDUs (station name, common
// address, how many, the master's address and port).
inline constexpr char kQueueOverflow[] = "设备[%s,%d]发送队列已满，丢弃了最早的%d个未发送报文, %s";

}  // namespace Zel104::SlaveText
