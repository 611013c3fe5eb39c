/*
 * Name tables for the APCI frame kinds and the U function bits, keyed by ApciFrameKind and read
 * through LookupName; each ends with a null text that stops the search.
 */
#include "zel104/frame/texts104.h"

#include "zel104/frame/apcicontrol.h"

namespace Zel104::Text {

const NameEntry kFrameKindNames[] = {
    {kApciUnknown, "无法识别的格式"},
    {kApciI, "I格式"},
    {kApciS, "S格式"},
    {kApciUndefinedU, "未定义的U格式"},
    {kApciTestAct, "测试命令的U格式"},
    {kApciTestCon, "测试确认的U格式"},
    {kApciStopAct, "停止命令的U格式"},
    {kApciStopCon, "停止确认的U格式"},
    {kApciStartAct, "启动命令的U格式"},
    {kApciStartCon, "启动确认的U格式"},
    {0, nullptr},
};

// There is no I, S or unknown entry, so those kinds get the fallback text.
const NameEntry kUBitNames[] = {
    {kApciUndefinedU, "未定义"},
    {kApciTestAct, "测试命令位=1"},
    {kApciTestCon, "测试确认位=1"},
    {kApciStopAct, "停止命令位=1"},
    {kApciStopCon, "停止确认位=1"},
    {kApciStartAct, "启动命令位=1"},
    {kApciStartCon, "启动确认位=1"},
    {0, nullptr},
};

}  // namespace Zel104::Text
