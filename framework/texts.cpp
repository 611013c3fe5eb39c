#include "framework/texts.h"

namespace FwText {

const char kStop[] = "停止";
const char kStart[] = "启动";
const char kPause[] = "暂停";
const char kResume[] = "暂停取消";

const char kSoe[] = "SOE";
const char kSoeOpenBracket[] = "[";
const char kSoeCloseBracket[] = "]";
const char kClose[] = "合";
const char kOpen[] = "分";

} // namespace FwText
