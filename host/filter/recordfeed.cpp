/*
 * Feeds frames into a project's sink from imported text or a record file, and writes the sink's
 * frames out as export lines. Every fed record goes through FeedRecord, whatever its source:
 * stored in the sink, then analysed by the protocol. FrameTimeRange picks records by time for
 * playback and timed export.
 */
#include "host/filter/recordfeed.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "framework/interfaces.h"
#include "host/filter/filtertexts.h"
#include "host/filter/frametext.h"
#include "host/sink/callback.h"
#include "host/store/pagestore.h"
#include "host/store/recordtext.h"
#include "host/store/storetexts.h"

bool FrameTimeRange::Holds(const CTimeVal& time) const
{
    // Both ends are inclusive; an unlimited range holds every time.
    return !limited || (!(time < start) && !(end < time));
}

void FeedRecord(CallBack& sink, IProtocol& protocol, CDataNode& record)
{
    sink.OnCommData(&record);
    // The returned tree is used for nothing but its release.
    if (IParam* tree = protocol.AnalyseFrame(kAnalyseApply, &record))
        tree->Release();
}

bool WriteRecordPage(CallBack& sink, int page, std::FILE* file, const FrameTimeRange& range)
{
    CDataNode record;
    for (int i = 0; sink.GetFrame(page, i, record); ++i) {
        if (!range.Holds(record.m_time))
            continue;
        const std::string line = FormatFrameLine(record);
        if (std::fwrite(line.data(), 1, line.size(), file) != line.size())
            return false;
    }
    return true;
}

bool ExportFrames(CallBack& sink, const ExportRange& range, const std::string& path, std::string& error)
{
    // Binary mode writes each line's CR LF as it is.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) {
        error = FormatString(FilterText::kCannotWrite, path.c_str(), std::strerror(errno));
        return false;
    }
    int first = 0;
    int last = sink.GetPageCount() - 1;
    // Range pages are 1-based: firstPage 3 with pageCount 2 exports zero-based pages 2 and 3; the
    // other scopes take every page.
    if (range.scope == ExportScope::kPageSpan) {
        first = range.firstPage - 1;
        last = range.lastPage - 1;
    } else if (range.scope == ExportScope::kPageCount) {
        first = range.firstPage - 1;
        last = first + range.pageCount - 1;
    }
    const FrameTimeRange all;
    // Only the time scope filters by time; the page scopes export whole pages.
    const FrameTimeRange& times = range.scope == ExportScope::kTime ? range.time : all;
    bool written = true;
    for (int page = first; page <= last && written; ++page)
        written = WriteRecordPage(sink, page, file.get(), times);
    written = written && std::fflush(file.get()) == 0;
    // errno is taken before fclose can change it; fclose's own failure is reported only when
    // nothing failed earlier, and release keeps the unique_ptr from closing the file again.
    int reason = errno;
    if (std::fclose(file.release()) != 0 && written) {
        written = false;
        reason = errno;
    }
    if (!written)
        error = FormatString(FilterText::kCannotWrite, path.c_str(), std::strerror(reason));
    return written;
}

int ImportFrameText(std::string_view text, std::string_view format, CallBack& sink, IProtocol& protocol,
                    std::string& error)
{
    FrameTextTemplate compiled;
    int fed = 0;
    if (compiled.Compile(format)) {
        CDataNode record(0);
        record.m_direction = kUndetermined;
        // One record is reused and cleared for each line; a line that parses but gives no bytes is
        // not fed, and a failed compile or no fed line yields kBadFormat.
        for (std::string_view line : SplitFrameLines(text)) {
            record.Clear();
            if (ParseFrameLine(line, compiled, record) && record.GetLength() > 0) {
                FeedRecord(sink, protocol, record);
                ++fed;
            }
        }
    }
    if (fed == 0)
        error = FilterText::kBadFormat;
    return fed;
}

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (in)
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reading to the end is success, an empty file included; only a failed open, or a read that
    // stopped short of the end, reports errno.
    if (!in && !in.eof()) {
        error = FormatString(FilterText::kCannotRead, path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

int PlayRecordFile(const std::string& path, CallBack& sink, IProtocol& protocol, const FrameTimeRange& range,
                   std::string& error)
{
    // The run holds its own record file; it is not a damaged one.
    const std::string own = sink.GetRecordFilePath();
    std::error_code failed;
    // An empty own path means the run keeps no record file; weakly_canonical resolves what exists
    // of each path, so two spellings of one file compare equal.
    if (!own.empty() &&
        std::filesystem::weakly_canonical(path, failed) == std::filesystem::weakly_canonical(own, failed)) {
        error = FilterText::kOwnRecordFile;
        return -1;
    }
    CPageStore store;
    if (!store.OpenReadOnly(path.c_str())) {
        error = store.WasHeld() ? FilterText::kHeldRecordFile : FilterText::kBadRecordFile;
        return -1;
    }
    int fed = 0;
    unsigned long long pagesRead = 0;
    CDataNode record;
    for (int page = 0; page < store.GetPageCount(); ++page) {
        const int count = store.GetRecordCount(page);
        // A page with at least one record counts, whether or not its records read back; this is
        // the number the damage notice reports.
        pagesRead += count > 0 ? 1 : 0;
        for (int i = 0; i < count; ++i) {
            if (!store.GetRecord(page, i, record) || !range.Holds(record.m_time))
                continue;
            FeedRecord(sink, protocol, record);
            ++fed;
        }
    }
    // A returned count may come with a damage notice in error; -1 is returned only for a refused
    // or unopened file.
    error.clear();
    if (store.HasUncountedLoss())
        error = FormatString(StoreText::kPagesReadOfDamaged, pagesRead);
    else if (const uint64_t unreadable = store.GetUnreadablePages())
        error = FormatString(StoreText::kPagesUnreadable, static_cast<unsigned long long>(unreadable));
    return fed;
}
