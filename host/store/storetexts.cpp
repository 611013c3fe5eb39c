#include "host/store/storetexts.h"

namespace StoreText {

const char* const kInvalidRecordFile = "无效的记录文件";
// Shown once when frames stop being kept because the record file cannot be written and
// the unwritten pages fill their memory.
const char* const kFramesNotStored = "记录文件无法写入，后续报文只计数不保存";

} // namespace StoreText
