/*
 * Holds the sink's fixed texts, the registered message names, and maps each record-file message to
 * its store text.
 */
#include "host/sink/sinktexts.h"

#include "host/sink/sinkmessages.h"
#include "host/store/storetexts.h"

namespace SinkText {

const char* const kTooManyMatches = "匹配项太多";
const char* const kRecordFileName = "cx%04d%02d%02d-%02d%02d%02d%03d.data";

} // namespace SinkText

// Indexed by SinkMessage value, so the order must match the enum's first seven entries.
const char* const kSinkMessageNames[kRegisteredMessageCount] = {
    "OnCommData", "OnInfoChg", "OnEvent", "OnConfigChg", "OnCaseChg", "OnTestResult", "OnOutput",
};

const char* SinkNoticeText(uint32_t message)
{
    switch (message) {
    case kMsgRecordFileInvalid:
        return StoreText::kInvalidRecordFile;
    case kMsgFramesNotStored:
        return StoreText::kFramesNotStored;
    case kMsgRecordFileFull:
        return StoreText::kRecordFileFull;
    // Registered messages and values past kSinkMessageCount both return null.
    default:
        return nullptr;
    }
}
