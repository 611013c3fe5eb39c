/*
 * Gathers what a protocol reports through the On calls (frames, point changes, events, output
 * lines and configuration changes) into queues and a page store guarded by one mutex, and turns
 * each report into a message posted through ISinkPoster at most once until TakeMessage clears it.
 * Dispatch hands a message to its registered listeners, which read back through the Get, Pop, Take
 * and search methods. Attach names the record file and makes the store. Frames arriving before it,
 * or after CloseRecordFile, are ignored. The file itself opens at the first frame, under a fresh
 * name when its path is taken.
 */
#include "host/sink/callback.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string_view>
#include <tuple>

#include "host/sink/sinktexts.h"
#include "host/store/storetexts.h"
#include "host/store/recordtext.h"

namespace {

constexpr uint32_t kErrorFlagMask = 0xFF;
constexpr int64_t kMicrosPerSecond = 1000000;
constexpr int64_t kMicrosPerMilli = 1000;
constexpr int32_t kLocateTolerance = 1000;
// Names tried for the run's record file at one frame when each is taken.
constexpr int kRecordFileNames = 4;

// The record-file names given in this process, so that two runs never share one.
std::mutex g_namesMutex;
// Grows by one name per call of RecordFileName and is never pruned, so a name once given is not
// given again in this process.
std::set<std::string> g_names;

std::string RecordFileName()
{
    std::lock_guard<std::mutex> lock(g_namesMutex);
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    // Milliseconds since the epoch; a taken name moves the time on by 1 ms and formats again, so
    // two calls in the same millisecond get names for t and t + 1.
    int64_t millis = int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    for (;;) {
        const time_t seconds = time_t(millis / 1000);
        tm local = {};
        localtime_r(&seconds, &local);
        const std::string name = FormatString(SinkText::kRecordFileName, local.tm_year + 1900, local.tm_mon + 1,
                                              local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                                              int(millis % 1000));
        if (g_names.insert(name).second)
            return name;
        ++millis;
    }
}

// b - a in milliseconds: whole seconds times 1000 plus the microseconds over 1000.
int64_t MillisBetween(const CTimeVal& a, const CTimeVal& b)
{
    // Example: a = 10 s 900000 µs and b = 12 s 100000 µs give 2000000 − 800000 = 1200000 µs, so
    // 1200 ms; the division truncates toward zero.
    const int64_t micros = (int64_t(b.m_seconds) - a.m_seconds) * kMicrosPerSecond + (b.m_microseconds - a.m_microseconds);
    return micros / kMicrosPerMilli;
}

bool Contains(const ShardBufNode& text, const char* part)
{
    // The text is viewed with its stored length, so it need not end in a NUL; part must.
    const std::string_view haystack(reinterpret_cast<const char*>(text.GetData()), text.GetLength());
    return haystack.find(part) != std::string_view::npos;
}

} // namespace

CallBack::CallBack(ISinkPoster* poster) : m_poster(poster) {}

CallBack::~CallBack() = default;

void CallBack::Post(uint32_t message)
{
    // exchange sets the flag and returns its old value, so a message already pending reaches the
    // poster only once until TakeMessage clears it; without a poster nothing is posted.
    if (m_poster != nullptr && !m_pending[message].exchange(true))
        m_poster->Post(message);
}

void CallBack::TakeMessage(uint32_t message)
{
    // Clears the pending flag so the next Post of this message goes out again; numbers at or above
    // kSinkMessageCount are ignored.
    if (message < kSinkMessageCount)
        m_pending[message] = false;
}

// Under the lock: tells the GUI thread once about a record file that failed, about
// frames no longer stored and about writing that works again; counts what was not stored.
void CallBack::CheckStore()
{
    if (m_store->TakeFailure())
        Post(kMsgRecordFileInvalid);
    if (m_store->TakeOverflow())
        Post(kMsgFramesNotStored);
    if (m_store->TakeSizeLimit())
        Post(kMsgRecordFileFull);
    if (m_store->TakeResumed())
        AddOutput(StoreText::kRecordingResumed);
    m_counters.framesNotStored += m_store->TakeNotStored();
}

// Under the lock: opens the run's record file. What stands at its path and the store
// leaves as it is (a link, another's file, a damaged one, no record file) stays untouched,
// and the run records into a file of a new name in the same folder; an output line tells
// it once that file has opened. A file that cannot be made is tried again at the next
// frame, as is a new name after a few that were taken too.
void CallBack::OpenRecordFile()
{
    // Example: when the attached path and the next three names are all left existing, the loop
    // ends unopened with m_leftPath holding the first path and m_path already on a fifth name,
    // which the next frame tries.
    for (int names = 0; names < kRecordFileNames; ++names) {
        if (m_store->Open(m_path.c_str())) {
            if (!m_leftPath.empty())
                AddOutput(FormatString(StoreText::kRecordFileMoved, m_leftPath.c_str(), m_path.c_str()));
            m_leftPath.clear();
            return;
        }
        // A failure that leaves no existing file returns at once, so the same path is tried again
        // at the next frame.
        if (!m_store->LeftExisting())
            return;
        if (m_leftPath.empty())
            m_leftPath = m_path;
        m_path = m_folder + RecordFileName();
    }
}

// Under the lock: closes the page store's file; the frames that it could not write by then
// are lost, counted and told in an output line.
uint64_t CallBack::CloseStoreLocked()
{
    m_store->Close();
    const uint64_t dropped = m_store->TakeNotStored();
    m_counters.framesNotStored += dropped;
    if (dropped > 0)
        AddOutput(FormatString(StoreText::kFramesDropped, static_cast<unsigned long long>(dropped)));
    return dropped;
}

// Under the lock: an output line of the host's own.
void CallBack::AddOutput(const std::string& text)
{
    OutputRecord record;
    record.m_text = ShardBufNode(text.c_str());
    m_outputs.push_back(record);
    Post(kMsgOutput);
}

void CallBack::OnCommData(CDataNode* record)
{
    if (record == nullptr)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_store)
        return;
    // The file opens at the first frame after Attach and, while it stays closed, at each later
    // one.
    if (!m_store->IsOpen())
        OpenRecordFile();
    ++m_counters.frames;
    const uint64_t n = record->GetLength();
    // The low 8 flag bits mark an error frame; example: a 12-byte frame in direction 0 with flags
    // 0x0102 adds 12 to bytes and 12 to errorBytes.
    const bool error = (uint32_t(record->GetFlags()) & kErrorFlagMask) != 0;
    if (record->m_direction != 0) {
        m_counters.otherBytes += n;
        m_counters.otherErrorBytes += error ? n : 0;
    } else {
        m_counters.bytes += n;
        m_counters.errorBytes += error ? n : 0;
    }
    int page = 0;
    int index = 0;
    // CheckStore runs whether or not the append succeeded, so a failure is reported; a frame not
    // stored is counted but neither posted, filtered nor summarised.
    const bool stored = m_store->Append(*record, &page, &index);
    CheckStore();
    if (!stored)
        return;
    Post(kMsgCommData);
    if (m_liveFilter != nullptr)
        m_liveFilter->OnCommData(*record, page, index);
    const ShardBufNode& text = record->GetText();
    std::string summary(reinterpret_cast<const char*>(text.GetData()), text.GetLength());
    // The set keeps each summary text once, the vector keeps them in first-seen order for
    // GetSummaryName.
    if (m_summarySet.insert(summary).second)
        m_summaries.push_back(std::move(summary));
}

void CallBack::OnInfoChg(IDevice* device, IInfo* info, int32_t kind)
{
    if (info == nullptr)
        return;
    const int32_t number = info->GetAddress();
    std::lock_guard<std::mutex> lock(m_mutex);
    // The (kind, device, number) key keeps a point out of its kind's queue while it already waits
    // there, so a point that changes three times before being popped is queued once; the message
    // is posted either way.
    if (m_queuedChanges.emplace(kind, device, number).second)
        m_infoChanges[kind].push_back({device, kind, number});
    Post(kMsgInfoChg);
}

void CallBack::OnEvent(const EventRecord* record)
{
    if (record == nullptr)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(*record);
    Post(kMsgEvent);
}

void CallBack::OnConfigChg()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Counts changes between TakeConfigChanges calls, which return the count and reset it to 0.
    ++m_configChanges;
    Post(kMsgConfigChg);
}

void CallBack::OnOutput(const OutputRecord* record)
{
    if (record == nullptr)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outputs.push_back(*record);
    Post(kMsgOutput);
}

void CallBack::Attach(const std::string& storageFolder)
{
    const std::string name = RecordFileName();
    std::lock_guard<std::mutex> lock(m_mutex);
    // The old store writes its pages and closes its file while the lock is held, so no
    // frame of the new run meets it.
    if (m_store)
        CloseStoreLocked();
    m_folder = storageFolder;
    m_path = storageFolder + name;
    m_leftPath.clear();
    // The new store gets the limits last set and stays closed until the first frame opens its
    // file.
    m_store = std::make_unique<CPageStore>();
    m_store->SetLimits(m_storeLimits);
}

uint64_t CallBack::CloseRecordFile()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_store)
        return 0;
    const uint64_t dropped = CloseStoreLocked();
    // With the store gone, frames are ignored and the page readers return 0 or false until the
    // next Attach.
    m_store.reset();
    return dropped;
}

void CallBack::SetStoreLimits(const CPageStore::Limits& limits)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Kept so that a store made by a later Attach gets the same limits.
    m_storeLimits = limits;
    if (m_store)
        m_store->SetLimits(limits);
}

std::string CallBack::GetRecordFilePath()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_path;
}

void CallBack::AddListener(uint32_t message, ISinkListener* listener)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<ISinkListener*>& list = m_listeners[message];
    // A listener appears once per message but may be listed under several messages.
    if (std::find(list.begin(), list.end(), listener) == list.end())
        list.push_back(listener);
}

void CallBack::RemoveListener(ISinkListener* listener)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& [message, list] : m_listeners)
        list.erase(std::remove(list.begin(), list.end(), listener), list.end());
}

void CallBack::Dispatch(uint32_t message)
{
    // The list is copied and m_mutex released before any listener runs, so a listener may call
    // back into this object, whose non-recursive m_mutex it would otherwise block on, or add and
    // remove listeners.
    std::vector<ISinkListener*> listeners;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_listeners.find(message);
        if (found != m_listeners.end())
            listeners = found->second;
    }
    for (ISinkListener* listener : listeners) {
        // A listener may have gone while an earlier one ran.
        bool registered = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const std::vector<ISinkListener*>& list = m_listeners[message];
            registered = std::find(list.begin(), list.end(), listener) != list.end();
        }
        if (registered)
            listener->OnSinkMessage(message, this);
    }
}

void CallBack::SetLiveFilter(ILiveFrameFilter* filter)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_liveFilter = filter;
}

int CallBack::GetPageCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_store ? m_store->GetPageCount() : 0;
}

uint32_t CallBack::GetPageFrameCount(int page)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_store)
        return 0;
    const int count = m_store->GetRecordCount(page);
    CheckStore();
    // A negative count from the store comes back as kNoIndex.
    return count < 0 ? kNoIndex : uint32_t(count);
}

bool CallBack::GetFrame(int page, int index, CDataNode& out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_store)
        return false;
    const bool found = m_store->GetRecord(page, index, out);
    CheckStore();
    return found;
}

void CallBack::SavePage(int page)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_store)
        return;
    m_store->SavePage(page);
    CheckStore();
}

void CallBack::FlushPages()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_store)
        return;
    m_store->Flush(false);
    m_store->Sync();
    CheckStore();
    // After flushing and syncing, one output line tells the frames lost so far and those still
    // unwritten, when either is nonzero.
    const uint64_t waiting = m_store->GetUnwrittenFrames();
    if (m_counters.framesNotStored > 0 || waiting > 0)
        AddOutput(FormatString(StoreText::kFramesNotStoredCount, static_cast<unsigned long long>(m_counters.framesNotStored),
                               static_cast<unsigned long long>(waiting)));
}

void CallBack::ClearFrames()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_store)
        return;
    m_store->Flush(true);
    // GetClearCount lets readers see that the stored frames were cleared; the kMsgCommData post
    // asks them to read again.
    ++m_clearCount;
    CheckStore();
    Post(kMsgCommData);
}

uint32_t CallBack::GetClearCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_clearCount;
}

ByteCounters CallBack::GetByteCounters()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counters;
}

bool CallBack::PopInfoChange(int32_t kind, InfoChangeRecord& out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::deque<InfoChangeRecord>& queue = m_infoChanges[kind];
    if (queue.empty())
        return false;
    out = queue.front();
    queue.pop_front();
    // Dropping the key lets the same point queue again on its next change.
    m_queuedChanges.erase(std::make_tuple(out.kind, out.device, out.number));
    return true;
}

int CallBack::GetEventCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_events.size());
}

bool CallBack::GetEvent(int index, EventRecord& out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index < 0 || size_t(index) >= m_events.size())
        return false;
    out = m_events[size_t(index)];
    return true;
}

void CallBack::ClearEvents()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.clear();
}

int CallBack::GetOutputCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_outputs.size());
}

bool CallBack::GetOutput(int index, OutputRecord& out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index < 0 || size_t(index) >= m_outputs.size())
        return false;
    out = m_outputs[size_t(index)];
    return true;
}

void CallBack::ClearOutputs()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outputs.clear();
}

int CallBack::GetSummaryNameCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_summaries.size());
}

bool CallBack::GetSummaryName(int index, std::string& out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index < 0 || size_t(index) >= m_summaries.size())
        return false;
    out = m_summaries[size_t(index)];
    return true;
}

int32_t CallBack::TakeConfigChanges()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_configChanges, 0);
}

bool CallBack::LocateFrame(const CTimeVal& time, int32_t tolerance, int* page, int* index)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool found = LocateLocked(time, tolerance, page, index);
    if (m_store)
        CheckStore();
    return found;
}

// A positive tolerance looks forward from the time, zero or less backward; only pages
// whose first and last record enclose the time are searched.
bool CallBack::LocateLocked(const CTimeVal& time, int32_t tolerance, int* page, int* index)
{
    if (!m_store)
        return false;
    CDataNode record;
    for (int p = 0; p < m_store->GetPageCount(); ++p) {
        int count = 0;
        CTimeVal first(0, 0);
        CTimeVal last(0, 0);
        // Skips pages without a span, with no records, or whose first record is after the time or
        // last before it.
        if (!m_store->GetPageSpan(p, count, first, last) || count <= 0 || first > time || time > last)
            continue;
        count = m_store->GetRecordCount(p);
        const bool forward = tolerance > 0;
        for (int k = 0; k < count; ++k) {
            const int i = forward ? k : count - 1 - k;
            if (!m_store->GetRecord(p, i, record))
                break;
            const CTimeVal at = record.GetTime();
            if (at == time) {
                *page = p;
                *index = i;
                return true;
            }
            // The first record past the time in the search direction decides: within the tolerance
            // it is the hit, otherwise the search ends with no hit and no later page is tried.
            if (forward ? at > time : at < time) {
                const int64_t distance = forward ? MillisBetween(time, at) : MillisBetween(at, time);
                // Example: tolerance 500, time 10.000 s, a record at 10.300 s is 300 ms ahead and
                // is found; with tolerance −500 a record at 9.800 s, 200 ms back, is found.
                // Tolerance 0 finds only exact times.
                if (distance < (forward ? int64_t(tolerance) : -int64_t(tolerance))) {
                    *page = p;
                    *index = i;
                    return true;
                }
                return false;
            }
        }
    }
    return false;
}

bool CallBack::FindFrames(const CTimeVal* start, const CTimeVal* end, const char* summary, const char* data,
                          std::vector<FrameSearchHit>& hits)
{
    hits.clear();
    if (summary == nullptr && data == nullptr)
        return false;
    int startPage = 0;
    int endPage = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_store || m_store->GetPageCount() == 0)
            return false;
        endPage = m_store->GetPageCount() - 1;
        int index = 0;
        // The start is sought backward and the end forward, each within 1000 ms; one not found
        // leaves the range at page 0 or the last page, and only the page numbers are used.
        if (start != nullptr)
            LocateLocked(*start, -kLocateTolerance, &startPage, &index);
        if (end != nullptr)
            LocateLocked(*end, kLocateTolerance, &endPage, &index);
    }
    bool tooMany = false;
    CDataNode record;
    // m_mutex is taken afresh for each page so frames can still be recorded between pages; a store
    // closed meanwhile ends the search.
    for (int p = startPage; p <= endPage && !tooMany; ++p) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_store)
            break;
        const int count = m_store->GetRecordCount(p);
        for (int i = 0; i < count && !tooMany; ++i) {
            if (!m_store->GetRecord(p, i, record))
                break;
            if (summary != nullptr && !Contains(record.GetText(), summary))
                continue;
            // Data is matched as a substring of the record's hex text from ToHexText.
            if (data != nullptr && !Contains(ToHexText(record), data))
                continue;
            hits.push_back({p, i, record});
            // The search stops once hits exceed kMaxHits, so a list that is too long holds
            // kMaxHits + 1 entries and the poster is told.
            tooMany = hits.size() > kMaxHits;
        }
        CheckStore();
    }
    if (tooMany && m_poster != nullptr)
        m_poster->Tell(SinkText::kTooManyMatches);
    return !hits.empty();
}
