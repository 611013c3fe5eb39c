/*
 * Defines the framework's user-visible texts declared in texts.h, each as a null-terminated array
 * that code refers to by name. They supply run-state status words, event texts, point property
 * captions, point table names and device manager messages.
 */
#include "framework/texts.h"

namespace FwText {

// These are the four words that CProtocol::SetState fires; kResume is chosen when running follows
// paused.
const char kStop[] = "停止";
const char kStart[] = "启动";
const char kPause[] = "暂停";
const char kResume[] = "暂停取消";

// kSoe and the two brackets frame the event time, and kClose or kOpen follows them.
const char kSoe[] = "SOE";
const char kSoeOpenBracket[] = "[";
const char kSoeCloseBracket[] = "]";
const char kClose[] = "合";
const char kOpen[] = "分";

const char kYcOverUpper[] = "测量值，越上限";
const char kYcUnderLower[] = "测量值，越下限";
const char kYcSudden[] = "测量值，突变死区";
const char kYxClose[] = "遥信量,合";
const char kYxOpen[] = "遥信量,分";
const char kYkSelectClose[] = "遥控预选,合";
const char kYkSelectOpen[] = "遥控预选,分";
const char kYkExecuteClose[] = "遥控执行,合";
const char kYkExecuteOpen[] = "遥控执行,分";
const char kYkCancelClose[] = "遥控取消,合";
const char kYkCancelOpen[] = "遥控取消,分";
const char kFullNameSeparator[] = "/";

const char kCaptionInfoAddress[] = "信息体地址";
const char kCaptionCoefficient[] = "系数";
const char kCaptionDeadband[] = "死区值";
const char kCaptionUpper[] = "上限值";
const char kCaptionLower[] = "下限值";
const char kCaptionLimitAlarm[] = "越限告警?";
const char kCaptionEqualAlarm[] = "等量告警?";
const char kCaptionSuddenAlarm[] = "越死区告警";
const char kCaptionInvert[] = "取反?";
const char kCaptionRiseText[] = "0->1描述";
const char kCaptionFallText[] = "1->0描述";
const char kCaptionCloseAlarm[] = "合告警?";
const char kCaptionOpenAlarm[] = "分告警?";

const char kYcTable[] = "遥测";
const char kYxTable[] = "遥信";
const char kYkTable[] = "遥控";

// The two device manager error texts are reported as they stand.
const char kNoPendingDevice[] = "添加设备错误，设备尚未创建";
const char kDuplicateDevice[] = "提交设备错误，相同地址的设备已经存在";
const char kNewDeviceName[] = "Dev";
// kHeardDeviceName holds one %d conversion, so it must be formatted with a single int argument;
// kNewDeviceName has none.
const char kHeardDeviceName[] = "Dev-%d";

} // namespace FwText
