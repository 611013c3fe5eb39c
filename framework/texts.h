// The framework's own texts, exactly as the user reads them.
#pragma once

namespace FwText {

// Run-state words, raised as status events when the state changes.
extern const char kStop[];
extern const char kStart[];
extern const char kPause[];
extern const char kResume[];

// Sequence-of-events text: kSoe, "[", the event time, "]", then kClose or kOpen.
extern const char kSoe[];
extern const char kSoeOpenBracket[];
extern const char kSoeCloseBracket[];
extern const char kClose[];
extern const char kOpen[];

} // namespace FwText
