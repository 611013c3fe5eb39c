// The texts of the callback sink, in one table.
#pragma once

namespace SinkText {

extern const char* const kTooManyMatches;
// The record file name made from the local time of an attach.
extern const char* const kRecordFileName;

} // namespace SinkText
