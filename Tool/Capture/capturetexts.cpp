/*
 * Defines the capture texts and defaults exactly as shown to the user. The placeholders in each
 * message set the arguments its caller must pass, in order.
 */
#include "Tool/Capture/capturetexts.h"

namespace CaptureText {

const char kCaptureDefinition[] = "监听端口定义";
// Keys equal the CaptureType values; the entry with a null name closes the list.
const NameEntry kMonitorTypes[] = {{0, "RS232"}, {1, "RS485"}, {2, "TCP"}, {0, nullptr}};
const char kUplinkPort[] = "上行监听串口";
const char kAdapter[] = "监听网卡";
const char kMasterIp[] = "主站IP地址";
const char kSlaveIp[] = "子站IP地址";
const char kDefaultFilter[] = "tcp";
const char kDefaultIp[] = "127.0.0.1";

const char kSerialOpenFailed[] = "串口%s打开失败:%s";
const char kAdapterOpenFailed[] = "网卡%s打开失败:%s";
const char kNotEthernet[] = "链路类型%s不是以太网";
const char kAdapterMissing[] = "监听网卡不存在";

const char kPortFailed[] = "串口%s接收数据异常";
const char kAdapterFailed[] = "网卡%s接收数据异常:%s";
const char kPacketsLost[] = "网卡%s捕获缓冲区溢出，丢失了%u个数据包，报文记录不完整";
// %llu needs an unsigned long long argument.
const char kOctetsMissed[] = "漏收了%llu个字节";

const char kFilterBeforeOpen[] = "call after OpenAdapter";

}  // namespace CaptureText
