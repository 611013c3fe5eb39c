// The link texts, exactly as the user reads them.
#pragma once

namespace LinkText {

// A port read or write failed; roles report them through CLinkI::ReportError.
extern const char kReceiveError[];
extern const char kSendError[];

}  // namespace LinkText
