// CallBack: the host's sink for everything a protocol object reports. It counts and
// records every frame into the run's record file (CPageStore), keeps events, output
// lines, point changes and summary texts, and wakes the GUI thread through its poster.
//
// Threads: the five ICallback operations run on whichever thread reports (plug-in link,
// capture and generator threads, or the GUI thread); everything else runs on the GUI
// thread. One non-recursive mutex guards every field and the page store; nothing called
// under it waits for the GUI thread (Post only queues). FindFrames holds it one page at a
// time. Lock order: the sink's mutex, then the live filter's.
//
// Posting: each message has a pending flag, so at most one of a kind is queued; the
// receiver reads what is new (frames, events, output lines), drains the point-change
// queue of its kind (one per kind, each change of a point once), and takes the count of
// configuration changes. TakeMessage clears the flag before the listeners read.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "framework/interfaces.h"
#include "host/sink/sinkmessages.h"
#include "host/store/pagestore.h"

struct InfoChangeRecord {
    IDevice* device = nullptr;
    int32_t kind = 0;
    int32_t number = 0;
};

struct FrameSearchHit {
    int32_t page = 0;
    int32_t index = 0;
    CDataNode record;
};

struct ByteCounters {
    uint64_t bytes = 0;            // direction 0
    uint64_t otherBytes = 0;       // every other direction
    uint64_t errorBytes = 0;       // direction 0, flags marking an error
    uint64_t otherErrorBytes = 0;  // the same for the other directions
    uint64_t framesNotStored = 0;  // refused, or lost when the record file could take no more
    uint64_t frames = 0;           // every frame counted; those stored are frames - framesNotStored
};

// The share of error bytes in percent; 0 without bytes.
inline double ErrorPercent(uint64_t bytes, uint64_t errors)
{
    return bytes == 0 ? 0.0 : static_cast<double>(errors) / static_cast<double>(bytes) * 100.0;
}

class CallBack : public ICallback {
public:
    static constexpr uint32_t kNoIndex = 0xFFFFFFFF;
    static constexpr size_t kMaxHits = 100;

    explicit CallBack(ISinkPoster* poster = nullptr);
    CallBack(const CallBack&) = delete;
    CallBack& operator=(const CallBack&) = delete;
    virtual ~CallBack();

    void OnCommData(CDataNode* record) override;
    void OnInfoChg(IDevice* device, IInfo* info, int32_t kind) override;
    void OnEvent(const EventRecord* record) override;
    void OnConfigChg() override;
    void OnOutput(const OutputRecord* record) override;

    // Names the run's record file in the folder (ending in "/") after the local time now
    // and replaces the page store; the file is created at the first frame. Frames of the
    // old store that could not be written are lost then, and an output line tells them.
    void Attach(const std::string& storageFolder);
    // Closes the run's record file and lets go of the page store (no frame is stored
    // after it); returns the frames lost because they could not be written by then,
    // which an output line tells too.
    uint64_t CloseRecordFile();
    std::string GetRecordFilePath();
    // The limits of this run's page store and of the runs after it.
    void SetStoreLimits(const CPageStore::Limits& limits);

    void AddListener(uint32_t message, ISinkListener* listener);
    void RemoveListener(ISinkListener* listener);
    // Clears the message's pending flag; the GUI thread's receiver calls it first.
    void TakeMessage(uint32_t message);
    // Calls the message's listeners in subscription order (GUI thread, without the lock).
    void Dispatch(uint32_t message);
    void SetLiveFilter(ILiveFrameFilter* filter);

    int GetPageCount();
    // 0 without a page store, kNoIndex for a page outside the list.
    uint32_t GetPageFrameCount(int page);
    bool GetFrame(int page, int index, CDataNode& out);
    void SavePage(int page);
    // Writes every page with unsaved records; the pages stay listed (a stopped run).
    // Frames not stored, or still waiting to be written, are told in an output line.
    void FlushPages();
    // Writes and releases the pages: the next frame is page 0, record 0 again.
    void ClearFrames();
    // How often ClearFrames ran: a frame list that saw a change empties itself.
    uint32_t GetClearCount();
    ByteCounters GetByteCounters();

    // The oldest change of a point of the kind; false when there is none.
    bool PopInfoChange(int32_t kind, InfoChangeRecord& out);
    int GetEventCount();
    bool GetEvent(int index, EventRecord& out);
    void ClearEvents();
    int GetOutputCount();
    bool GetOutput(int index, OutputRecord& out);
    void ClearOutputs();
    int GetSummaryNameCount();
    bool GetSummaryName(int index, std::string& out);
    // Configuration changes reported since the last call.
    int32_t TakeConfigChanges();

    bool LocateFrame(const CTimeVal& time, int32_t tolerance, int* page, int* index);
    // Records of the pages between the start and end times (null: no limit) whose summary
    // and hexadecimal text hold the texts given (null: not tested); at most 101 hits.
    bool FindFrames(const CTimeVal* start, const CTimeVal* end, const char* summary, const char* data,
                    std::vector<FrameSearchHit>& hits);

private:
    bool LocateLocked(const CTimeVal& time, int32_t tolerance, int* page, int* index);
    void Post(uint32_t message);
    void CheckStore();
    void OpenRecordFile();
    uint64_t CloseStoreLocked();
    void AddOutput(const std::string& text);

    ISinkPoster* m_poster;
    std::mutex m_mutex;
    std::unique_ptr<CPageStore> m_store;
    CPageStore::Limits m_storeLimits;
    std::string m_folder;
    std::string m_path;
    // The run's first record file name, while it records elsewhere and the file it records
    // into has not opened yet.
    std::string m_leftPath;
    ByteCounters m_counters;
    std::map<uint32_t, std::vector<ISinkListener*>> m_listeners;
    std::map<int32_t, std::deque<InfoChangeRecord>> m_infoChanges;
    std::set<std::tuple<int32_t, IDevice*, int32_t>> m_queuedChanges;
    std::vector<EventRecord> m_events;
    std::vector<OutputRecord> m_outputs;
    std::vector<std::string> m_summaries;
    std::set<std::string> m_summarySet;
    ILiveFrameFilter* m_liveFilter = nullptr;
    uint32_t m_clearCount = 0;
    int32_t m_configChanges = 0;
    std::atomic<bool> m_pending[kSinkMessageCount] = {};
};
