/*
 * Defines the user-facing texts reported when a port read or write fails.
 */
#include "framework/linktexts.h"

namespace LinkText {

const char kReceiveError[] = "接收数据异常";
const char kSendError[] = "发送数据异常";

}  // namespace LinkText
