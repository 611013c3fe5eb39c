/*
 * Defines the texts that iotexts.h declares: settings captions, option lists and printf-style
 * failure formats that the port code fills in and shows to the user.
 */
#include "Tool/IOPort/iotexts.h"

namespace IoText {

const char kDownlinkPort[] = "下行监听串口";
const char kPortName[] = "串口名称";
const char kBaudRate[] = "波特率";
const char kDataBits[] = "数据位";
const char kStopBits[] = "停止位";
const char kParity[] = "校验位";

// Each option list pairs the value a setting stores with the text shown for it, and ends with a
// {0, nullptr} entry.
const NameEntry kBaudRates[] = {
    {110, "110"},     {300, "300"},     {600, "600"},     {1200, "1200"},   {2400, "2400"},   {4800, "4800"},
    {9600, "9600"},   {14400, "14400"}, {19200, "19200"}, {38400, "38400"}, {57600, "57600"}, {0, nullptr},
};
const NameEntry kDataBitsOptions[] = {{5, "5"}, {6, "6"}, {7, "7"}, {8, "8"}, {0, nullptr}};
// Here the stored codes differ from their texts: 0 shows "1", 1 shows "1.5" and 2 shows "2" stop
// bits.
const NameEntry kStopBitsOptions[] = {{0, "1"}, {1, "1.5"}, {2, "2"}, {0, nullptr}};
const NameEntry kParityOptions[] = {{0, "无校验"}, {1, "奇校验"}, {2, "偶校验"}, {0, nullptr}};

const char kPortDefinition[] = "端口定义";
const char kPortType[] = "端口类型";
const NameEntry kPortTypes[] = {{0, "串口"}, {1, "TCP客户端"}, {2, "Tcp服务端"}, {3, "Udp"}, {0, nullptr}};
const char kLocalIp[] = "本地IP地址";
const char kPortNumber[] = "端口号";
const char kLocalPort[] = "本地端口号";
const char kTerminalIp[] = "终端IP地址";
const char kRemoteIp[] = "远方IP地址";
const char kRemotePort[] = "远方端口号";

// Ends in a separator because CMulriplePort::Open appends the serial port's own error text after
// it.
const char kSerialOpenFailed[] = "串口%s打开失败, ";
const char kTcpConnectFailed[] = "Tcp连接到%s:%d失败";
const char kUdpOpenFailed[] = "Udp端口%s:%d打开失败";
const char kInvalidPortType[] = "无效的通讯端口类型";
const char kConnectionRefused[] = "连接被拒绝";
const char kSessionCreated[] = "创建会话, ";

}  // namespace IoText
