// The name tables of the FT1.2 link functions. Each array ends with a null text.
#include "zel101/frame/texts101.h"

namespace Zel101 {

namespace {

const NameEntry kPrimaryFunctionNames[] = {
    {0, "复位远方链路"},
    {1, "复位用户进程"},
    {2, "心跳测试报文"},
    {3, "发送、确认用户数据"},
    {4, "发送、无回复用户数据"},
    {9, "请求链路状态"},
    {10, "请求1级用户数据"},
    {11, "请求2级用户数据"},
    {0, nullptr},
};

const NameEntry kSecondaryFunctionNames[] = {
    {0, "肯定确认"},
    {1, "否定确认"},
    {8, "子站响应用户数据"},
    {9, "响应无所请求数据"},
    {11, "响应链路状态"},
    {0, nullptr},
};

}  // namespace

const NameEntry* GetLinkFunctionNameTable(bool primary)
{
    return primary ? kPrimaryFunctionNames : kSecondaryFunctionNames;
}

}  // namespace Zel101
