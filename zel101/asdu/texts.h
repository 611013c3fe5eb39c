// Every text of the ASDU layer that a user sees, shared by the 101 and 104 plug-ins and
// kept in one place, exactly as the system shows it, with the parts of the settings trees
// that both plug-ins' roles and devices share. The name tables (type identifications,
// causes, causes of initialisation) are defined in texts.cpp. The 101 plug-in's own texts
// are in frame/texts101.h.
#pragma once

#include "framework/paramvalue.h"

namespace Zel101::Text {

inline constexpr char kUnparsed[] = "<未解析字段>???";
inline constexpr char kYes[] = "是";
inline constexpr char kNo[] = "否";
inline constexpr char kOn[] = "合";
inline constexpr char kOff[] = "分";
inline constexpr char kReserved[] = "保留";

// Data unit identifier.
inline constexpr char kTypeId[] = "类型标识符";
inline constexpr char kTypeIdText[] = "类型标识符=%0XH, %s";
inline constexpr char kVsq[] = "可变帧长限定词";
inline constexpr char kVsqText[] = "可变帧长限定词=%0XH, 顺序?=%s, 数量=%d";
inline constexpr char kCot[] = "传送原因";
inline constexpr char kCotText[] = "传送原因=%0XH, %s, %s";
inline constexpr char kNegativeConfirm[] = "否定确认";
inline constexpr char kPositiveConfirm[] = "肯定确认";
inline constexpr char kTestBit[] = "测试位";
inline constexpr char kTestBitText[] = "测试位=%d";
inline constexpr char kPnBit[] = "P/N位";
inline constexpr char kPnBitText[] = "P/N位=%d";
inline constexpr char kCause[] = "传送原因";
inline constexpr char kCauseText[] = "传送原因=%d";
inline constexpr char kOriginator[] = "源发地址";
inline constexpr char kOriginatorText[] = "源发地址=%d";
inline constexpr char kCommonAddress[] = "公共地址";
inline constexpr char kCommonAddressText[] = "公共地址=%02XH";
inline constexpr char kInfoAddress[] = "信息对象地址";
inline constexpr char kInfoAddressText[] = "信息对象地址=%04XH";

// Monitor-direction objects.
inline constexpr char kYxFirstAddress[] = "遥信对象1地址";
inline constexpr char kYxFirstAddressText[] = "遥信对象1地址=%04XH";
inline constexpr char kYxObject[] = "遥信对象";
inline constexpr char kYxObjectText[] = "遥信对象%d, 地址=%04XH";
inline constexpr char kStepFirstAddress[] = "步位置对象1地址";
inline constexpr char kStepFirstAddressText[] = "步位置对象1地址=%04XH";
inline constexpr char kStepObject[] = "步位置对象";
inline constexpr char kStepObjectText[] = "步位置对象%d, 地址=%04XH";
inline constexpr char kYcFirstAddress[] = "遥测对象1地址";
inline constexpr char kYcFirstAddressText[] = "遥测对象1地址=%04XH";
inline constexpr char kYcObject[] = "遥测对象";
inline constexpr char kYcObjectText[] = "遥测对象%d, 地址=%04XH";
inline constexpr char kBcrFirstAddress[] = "计数量对象1地址";
inline constexpr char kBcrFirstAddressText[] = "计数量对象1地址=%04XH";
inline constexpr char kBcrObject[] = "计数量对象";
inline constexpr char kBcrObjectText[] = "计数量对象%d, 地址=%04XH";

inline constexpr char kYxAddress[] = "遥信对象地址";
inline constexpr char kYxAddressText[] = "遥信对象地址=%04XH";
inline constexpr char kSinglePoint[] = "单点信息";
inline constexpr char kSinglePointText[] = "单点信息=%s";
inline constexpr char kStepAddress[] = "步位置对象地址";
inline constexpr char kStepAddressText[] = "步位置对象地址=%04XH";
inline constexpr char kVti[] = "瞬变状态值";
inline constexpr char kVtiText[] = "瞬变状态值=%02XH";
inline constexpr char kStepQuality[] = "品质描述词";
inline constexpr char kStepQualityText[] = "品质描述词=%0XH";
inline constexpr char kYcAddress[] = "遥测对象地址";
inline constexpr char kYcAddressText[] = "遥测对象地址=%04XH";
inline constexpr char kValue[] = "数值";
inline constexpr char kValueIntText[] = "数值=%d";
inline constexpr char kValueFloatText[] = "数值=%f";
inline constexpr char kBcrAddress[] = "计数量对象地址";
inline constexpr char kBcrAddressText[] = "计数量对象地址=%04XH";
inline constexpr char kCounter[] = "计数量";
inline constexpr char kCounterText[] = "计数量=%ld";
inline constexpr char kCounterQuality[] = "品质描述";
inline constexpr char kCounterQualityText[] = "无效位[IV]:%d 被调整[CA]:%d 进位[CY]:%d 顺序号[SQ]:%d";
inline constexpr char kScdAddressText[] = "遥信对象地址=[%04XH,%04XH]";
inline constexpr char kStatus[] = "状态";
inline constexpr char kStatusText[] = "状态=%04XH";
inline constexpr char kChange[] = "状态检出";
inline constexpr char kChangeText[] = "状态检出=%04XH";

inline constexpr char kQuality[] = "品质描述词";
inline constexpr char kQualityText[] = "品质描述词=%02XH IV:%d NT:%d SB:%d BL:%d OV:%d";
inline constexpr char kQualityIv[] = "有效/无效";
inline constexpr char kQualityIvText[] = "X1110001[IV]:无效位";
inline constexpr char kQualityNt[] = "当前值/非当前值";
inline constexpr char kQualityNtText[] = "1X110001[NT]:非当前值位";
inline constexpr char kQualitySb[] = "未被取代/被取代";
inline constexpr char kQualitySbText[] = "11X10001[SB]:被取代位";
inline constexpr char kQualityBl[] = "未闭锁/被闭锁";
inline constexpr char kQualityBlText[] = "111X0001[BL]:被封锁位";
inline constexpr char kQualityOv[] = "未溢出/溢出";
inline constexpr char kQualityOvText[] = "1111000X[OV]:溢出位";

// Time tags.
inline constexpr char kLongTime[] = "长时标";
inline constexpr char kLongTimeText[] = "长时标=%s";
inline constexpr char kShortTime[] = "短时标";
inline constexpr char kShortTimeText[] = "短时标";
inline constexpr char kInvalid[] = "无效";
inline constexpr char kInvalidText[] = "无效? %s";
inline constexpr char kSummer[] = "夏时制";
inline constexpr char kSummerText[] = "夏时制=%d, %s";
inline constexpr char kWeekday[] = "星期";
inline constexpr char kWeekdayText[] = "星期=%d";
inline constexpr char kYear[] = "年";
inline constexpr char kYearText[] = "年=%d";
inline constexpr char kMonth[] = "月";
inline constexpr char kMonthText[] = "月=%d";
inline constexpr char kDay[] = "日";
inline constexpr char kDayText[] = "日=%d";
inline constexpr char kHour[] = "时";
inline constexpr char kHourText[] = "时=%d";
inline constexpr char kLongMinute[] = "分";
inline constexpr char kMinute[] = "分钟";
inline constexpr char kMinuteText[] = "分钟=%d";
inline constexpr char kMillisecond[] = "毫秒";
inline constexpr char kMillisecondText[] = "毫秒=%d";

// Control- and system-direction objects.
inline constexpr char kYkAddress[] = "遥控信息对象地址";
inline constexpr char kYkAddressText[] = "遥控信息对象地址=%04XH";
inline constexpr char kQoi[] = "召唤限定词";
inline constexpr char kQoiText[] = "召唤限定词=%0XH %s";
inline constexpr char kQoiUnused[] = "未用";
inline constexpr char kQoiStation[] = "站召唤(全局)";
inline constexpr char kQoiGroup[] = "第%d组召唤";
inline constexpr char kTestPattern[] = "固定测试图像";
inline constexpr char kTestPatternText[] = "固定测试图像=%0XH";
inline constexpr char kQrp[] = "命令限定词GRP";
inline constexpr char kQrpText[] = "命令限定词GRP=%0XH %s";
inline constexpr char kQrpUnused[] = "未采用";
inline constexpr char kQrpGeneral[] = "进程的总复位";
inline constexpr char kQrpEvents[] = "复位事件缓冲区等待处理的带时标的信息";
inline constexpr char kCoi[] = "初始化原因";
inline constexpr char kCoiText[] = "初始化原因=%0XH, %s";
inline constexpr char kSingleCommand[] = "单命令";
inline constexpr char kSingleCommandText[] = "单命令SCO=%0XH, %s, %s, %s";
inline constexpr char kSingleCommandValueText[] = "单命令=%s";
inline constexpr char kDoubleCommand[] = "双命令";
inline constexpr char kDoubleCommandText[] = "双命令DCO=%0XH, %s, %s, %s";
inline constexpr char kDoubleCommandValueText[] = "双命令=%s";
inline constexpr char kSe[] = "命令限定词SE";
inline constexpr char kSeText[] = "命令限定词SE=%s";
inline constexpr char kQu[] = "命令限定词QU";
inline constexpr char kQuText[] = "命令限定词QU=%s";
inline constexpr char kSelect[] = "选择";
inline constexpr char kExecute[] = "执行";
inline constexpr char kNotAllowed[] = "不允许";
inline constexpr char kQuNone[] = "0:无另外定义";
inline constexpr char kQuShort[] = "1:短脉冲";
inline constexpr char kQuLong[] = "2:长脉冲";
inline constexpr char kQuPersistent[] = "3:持续输出";

// Whole ASDU.
inline constexpr char kAsdu[] = "应用服务数据单元";
inline constexpr char kAsduText[] = "应用服务数据单元(%s)";
inline constexpr char kUnknownType[] = "未识别的类型标识=%0XH";

// The group-interrogation command and its parameter node, which either protocol's
// master hands out.
inline constexpr char kGroupCall[] = "组召唤";
inline constexpr char kGroupNumber[] = "组号";

// The station settings tree of either protocol's devices: what both hold (the address
// nodes of the 101 plug-in alone are in its own table).
inline constexpr char kDeviceRoot[] = "终端定义";
inline constexpr char kDeviceName[] = "终端名称";
inline constexpr char kDeviceCommonAddress[] = "公共地址";
inline constexpr char kDeviceYcGroup[] = "遥测定义";
inline constexpr char kDeviceYxGroup[] = "遥信定义";
inline constexpr char kDeviceYkGroup[] = "遥控定义";
inline constexpr char kDeviceFirstAddress[] = "起始地址";
inline constexpr char kDeviceCount[] = "数量";

// The protocol settings of every role of either protocol: the group and its ASDU field
// lengths (the link address length of the 101 plug-in alone is in its own table).
inline constexpr char kProtocolGroup[] = "协议定义";
inline constexpr char kCommonAddressLength[] = "公共地址长度";
inline constexpr char kCauseLength[] = "传送原因长度";
inline constexpr char kInfoAddressLength[] = "信息体地址长度";
inline constexpr char kOneOctet[] = "1字节";
inline constexpr char kTwoOctets[] = "2字节";
inline constexpr char kThreeOctets[] = "3字节";

// The roots of the settings trees of either protocol's stations and of its channel
// monitor.
inline constexpr char kCommRoot[] = "通讯参数定义";
inline constexpr char kMonitorRoot[] = "监听参数定义";

}  // namespace Zel101::Text

// What either protocol's master shares.
namespace Zel101::MasterText {

// What it adds to its stations' settings tree: the periods of its commands (the
// heartbeat period of the 101 master alone is in its own table).
inline constexpr char kPeriodGroup[] = "周期定义";
inline constexpr char kClockSyncPeriod[] = "时钟同步周期(分钟)";
inline constexpr char kGroupCallPeriod[] = "组召唤周期(分钟)";
inline constexpr char kGeneralCallPeriod[] = "总召唤周期(分钟)";

// Immediate commands (the group call is in Zel101::Text) and an outstation's refusal of
// an awaited request: the request's name and the cause.
inline constexpr char kGeneralCall[] = "总召唤";
inline constexpr char kClockSync[] = "时钟同步";
inline constexpr char kResetProcess[] = "复位进程命令";
inline constexpr char kRequestRefused[] = "%s被否定确认(原因=%d)";

}  // namespace Zel101::MasterText

// What either protocol's slave has in its communication settings tree: the data type of
// the measured values it sends.
namespace Zel101::SlaveText {

inline constexpr char kYcDataType[] = "遥测数据类型";
inline constexpr NameEntry kYcDataTypes[] = {{0, "归一化值"}, {1, "短浮点数"}, {0, nullptr}};

}  // namespace Zel101::SlaveText
