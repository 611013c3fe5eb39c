// Every text of the IEC 101 slave station that a user sees, exactly as the system shows
// it: the communication settings tree and what the link and application layers report.
// The field-length settings are the module's (zel101/texts.h).
#pragma once

#include "framework/paramvalue.h"

namespace Zel101::SlaveText {

// Communication settings tree.
inline constexpr char kCommRoot[] = "通讯参数定义";
inline constexpr char kYcDataType[] = "遥测数据类型";
inline constexpr NameEntry kYcDataTypes[] = {{0, "归一化值"}, {1, "短浮点数"}, {0, nullptr}};
inline constexpr char kBalanced[] = "平衡模式?";

// Sessions.
inline constexpr char kSessionClosed[] = "会话关闭";

// Link layer.
inline constexpr char kLocalInitDone[] = "本地请求初始化过程完成";
inline constexpr char kDeviceInterrupted[] = "设备[%s,%d]已中断...";
inline constexpr char kUnknownDevice[] = "没找到对应的设备，链路地址[%d]可能不正确";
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

}  // namespace Zel101::SlaveText
