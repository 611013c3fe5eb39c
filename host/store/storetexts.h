// The texts of the record store and of the record-file messages, in one table.
#pragma once

namespace StoreText {

extern const char* const kInvalidRecordFile;
extern const char* const kFramesNotStored;
extern const char* const kRecordFileFull;
extern const char* const kRecordingResumed;
extern const char* const kFramesNotStoredCount;
extern const char* const kPagesUnreadable;
extern const char* const kPagesReadOfDamaged;
extern const char* const kRecordFileMoved;
extern const char* const kFramesDropped;

} // namespace StoreText
