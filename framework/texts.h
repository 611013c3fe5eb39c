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

// Point events.
extern const char kYcOverUpper[];
extern const char kYcUnderLower[];
extern const char kYcSudden[];
extern const char kYxClose[];
extern const char kYxOpen[];
extern const char kYkSelectClose[];
extern const char kYkSelectOpen[];
extern const char kYkExecuteClose[];
extern const char kYkExecuteOpen[];
extern const char kYkCancelClose[];
extern const char kYkCancelOpen[];
// Separator of the device name and the point name in an event's source.
extern const char kFullNameSeparator[];

// Point property captions.
extern const char kCaptionInfoAddress[];
extern const char kCaptionCoefficient[];
extern const char kCaptionDeadband[];
extern const char kCaptionUpper[];
extern const char kCaptionLower[];
extern const char kCaptionLimitAlarm[];
extern const char kCaptionEqualAlarm[];
extern const char kCaptionSuddenAlarm[];
extern const char kCaptionInvert[];
extern const char kCaptionRiseText[];
extern const char kCaptionFallText[];
extern const char kCaptionCloseAlarm[];
extern const char kCaptionOpenAlarm[];

// Point tables of a device.
extern const char kYcTable[];
extern const char kYxTable[];
extern const char kYkTable[];

// Device manager.
extern const char kNoPendingDevice[];
extern const char kDuplicateDevice[];
extern const char kNewDeviceName[];
extern const char kHeardDeviceName[];

} // namespace FwText
