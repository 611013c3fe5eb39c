// Frames entering a project from outside its protocol's link, and leaving it as text:
// each fed record goes to the callback sink (recorded, listed, offered to the live filter)
// and then to the protocol's decoding, which applies it to the points. Export writes the
// record store's frames as export lines; import feeds the lines of a text by a template;
// playback feeds the records of an earlier record file, opened read-only.
//
// Threads: the GUI thread, while the protocol is stopped; the sink locks itself.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "Tool/Buffer/datanode.h"

class CallBack;
class IProtocol;

// Records whose time lies in [start, end]; both given or the range is open.
struct FrameTimeRange {
    bool limited = false;
    CTimeVal start{0, 0};
    CTimeVal end{0, 0};

    bool Holds(const CTimeVal& time) const;
};

enum class ExportScope {
    kAll,
    kPageSpan,  // pages firstPage to lastPage, counted from 1
    kPageCount, // pageCount pages from firstPage, counted from 1
    kTime,      // records in the time range
};

struct ExportRange {
    ExportScope scope = ExportScope::kAll;
    int32_t firstPage = 1;
    int32_t lastPage = 1;
    int32_t pageCount = 1;
    FrameTimeRange time;
};

void FeedRecord(CallBack& sink, IProtocol& protocol, CDataNode& record);

// Writes the records of one page that the range admits, each copied under the sink's
// lock; false, with errno set, when the file refuses a write. A page that does not exist
// writes nothing.
bool WriteRecordPage(CallBack& sink, int page, std::FILE* file, const FrameTimeRange& range);
// Creates (or empties) the file and writes the range into it. False with a text naming
// the file and the reason when it cannot be created or written.
bool ExportFrames(CallBack& sink, const ExportRange& range, const std::string& path, std::string& error);

// Feeds every line of the UTF-8 text that the template parses into a record with at least
// one byte. One record is reused: a field the template lacks keeps the last line's value
// (a new import starts with direction 2). Returns the records fed; 0 with "错误的格式" in
// error when the template does not compile or no line gives a record.
int ImportFrameText(std::string_view text, std::string_view format, CallBack& sink, IProtocol& protocol,
                    std::string& error);
// The whole content of a file; false with a text naming the file and the reason.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error);

// Feeds the records of an existing record file in page and record order, those of the
// range only. -1 with "无效的记录文件" when the file is missing or damaged, and with a text
// of its own when it is the record file of the sink's run or another run holds it. When
// pages of the file could not be read, the records of the others are fed and error tells
// how many pages were left out, or, where that cannot be counted, that the file is
// damaged and how many pages were read.
int PlayRecordFile(const std::string& path, CallBack& sink, IProtocol& protocol, const FrameTimeRange& range,
                   std::string& error);
