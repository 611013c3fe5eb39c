// CPageStore: the record file of one run, a compound file whose storage "PageStore"
// holds one stream per page of 1000 frame records. Pages are numbered on for the life
// of the open file, so a page never replaces another's stream; the list of pages (whose
// index callers use) can be released and started again while the numbering goes on.
//
// Pages are written strictly in the order of their numbers: no page is written while an
// earlier one is unwritten, so the file always holds every page up to the first one
// missing and opens as it is.
//
// Opening a file registers every page stream that the listing of "PageStore" finds, in
// the order of the numbers, each read through its own directory entry: a number missing
// below the highest one, a page whose header cannot be read, and later a page that cannot
// be read whole count as unreadable pages (GetUnreadablePages), and the pages after them
// stay readable. Damage that loses pages which cannot be counted (an entry of "PageStore"
// that is no page stream, two pages of one number, a tree of pages that cannot be
// followed whole, a directory or chain of the file cut short) is noted too
// (HasUncountedLoss). A file holding no readable page and something damaged is refused.
// A file is continued only when it is whole: sound as a compound file, every page read
// whole (its records walked, not kept, at about the cost of reading the file), numbered
// from 0 without a gap; pages begun in it are numbered on from its last.
// A file with damage of any kind is only read, never written.
//
// Memory: the page being filled, pages that could not be written yet, and a cache of 16
// pages read back stay in memory; an opened file's pages are only checked at the open
// and read when used. Pages that cannot be written stay in memory up to a limit on their
// heap use (256 MB, kept as a running total); past it, frames are refused and the store
// says so once (TakeOverflow). The unwritten pages are tried again at every new page and,
// while frames are refused, at most once a second; when writing works again the store
// says so once (TakeResumed) and stores frames again.
//
// Size limit: once the file cannot grow any further, it is complete as it stands. The
// frames of the pages not written by then, and every later frame, are counted as not
// stored at once and nothing more is kept; the store says so once (TakeSizeLimit). Pages
// given up stay readable in memory until the pages are released.
//
// Failures: an open, read or write that fails is remembered once until something
// succeeds again (TakeFailure), so the owner reports it once, not per frame. A retried
// open after a failed one keeps the pages in memory and writes them to the new file.
// Frames refused, given up at the size limit, or still unwritten when the store closes
// are counted (TakeNotStored).
//
// No lock of its own: every call is made under the owner's lock (the callback sink's,
// or the playback's GUI thread).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host/store/compoundfile.h"
#include "host/store/recordpage.h"

class CPageStore {
public:
    static constexpr uint64_t kUnwrittenLimit = 256ull << 20;
    static constexpr size_t kCachedPages = 16;
    static constexpr std::chrono::milliseconds kRetryInterval{1000};

    CPageStore() = default;
    CPageStore(const CPageStore&) = delete;
    CPageStore& operator=(const CPageStore&) = delete;
    ~CPageStore();

    // Opens the record file at path, creating it when nothing stands there, and registers
    // its pages. A retry after a failed open keeps the pages held in memory. What stands
    // at the path and cannot be continued (a link, a file held by another, not a record
    // file, a record file with damage of any kind, or, on a retry, one holding pages) is
    // left as it is, and LeftExisting says so.
    bool Open(const char* path);
    // The last Open failed on a file at its path, which it left as it is.
    bool LeftExisting() const { return m_leftExisting; }
    // Opens an existing record file for reading only; nothing is created or written.
    bool OpenReadOnly(const char* path);
    // The last open failed because another holder (another run) has the file open.
    bool WasHeld() const { return m_file.WasHeld(); }
    // Pages of the opened file that could not be read, or not whole: missing numbers and
    // damaged pages found so far.
    uint64_t GetUnreadablePages() const { return m_unreadablePages; }
    // The opened file lost pages that cannot be counted.
    bool HasUncountedLoss() const { return m_uncountedLoss; }
    // Writes what is unsaved, forgets all pages, releases the file.
    void Close();
    // Writes every dirty page; with release also forgets all pages (numbering goes on).
    void Flush(bool release);
    // Appends a copy of the record to the newest page; false, storing nothing, when the
    // unwritten pages have reached their memory limit or the file its size limit.
    bool Append(const CDataNode& record, int* page, int* index);
    bool GetRecord(int page, int index, CDataNode& out);
    // -1 for a page outside the list.
    int GetRecordCount(int page);
    int GetPageCount() const { return int(m_pages.size()); }
    void SavePage(int page);
    // Record count and times of the first and last record of a page (reading it when
    // they are not known yet); false for a page outside the list.
    bool GetPageSpan(int page, int& count, CTimeVal& first, CTimeVal& last);

    // Holds its storages (the file is open).
    bool IsOpen() const { return m_pageStorage != CCompoundFile::kNoEntry; }
    // Writes the file's data to the disk.
    void Sync();
    // True once per failure: something failed since the last call after a success.
    bool TakeFailure();
    // True once when frames began to be refused for the memory limit.
    bool TakeOverflow();
    // True once when pages were written again after a write or create had failed.
    bool TakeResumed();
    // True once when the file reached its size limit.
    bool TakeSizeLimit();
    // Frames not stored since the last call.
    uint64_t TakeNotStored();
    // What the unwritten pages take of the heap, and the frames they hold that the file
    // lacks.
    uint64_t GetUnwrittenBytes() const { return m_unwrittenBytes; }
    uint64_t GetUnwrittenFrames() const { return m_unwrittenFrames; }
    // The memory limit of the unwritten pages, and how often they are tried again while
    // frames are refused.
    struct Limits {
        uint64_t unwrittenBytes = kUnwrittenLimit;
        std::chrono::milliseconds retryInterval = kRetryInterval;
    };
    void SetLimits(const Limits& limits) { m_limits = limits; }
    void SetUnwrittenLimit(uint64_t bytes) { m_limits.unwrittenBytes = bytes; }

private:
    bool OpenFile(const std::string& path, bool writable);
    void LeaveExisting();
    bool RegisterPages(bool whole);
    bool Load(size_t page);
    bool WriteThrough(size_t page);
    bool WritePage(CRecordPage& page);
    void SaveUnwritten();
    void GiveUpUnwritten();
    bool Refuse();
    template <class Change>
    void Track(CRecordPage& page, Change change);
    void Remember(size_t page);
    void Fail();
    void Succeed() { m_failing = false; }
    void WriteFailed();
    void WriteSucceeded();

    CCompoundFile m_file;
    uint32_t m_pageStorage = CCompoundFile::kNoEntry;
    std::vector<std::unique_ptr<CRecordPage>> m_pages;
    // Released pages that could not be written yet.
    std::vector<std::unique_ptr<CRecordPage>> m_orphans;
    std::deque<CRecordPage*> m_cache;
    uint32_t m_nextNumber = 0;
    uint64_t m_unreadablePages = 0;
    bool m_uncountedLoss = false;
    bool m_leftExisting = false;
    Limits m_limits;
    uint64_t m_unwrittenBytes = 0;
    uint64_t m_unwrittenFrames = 0;
    uint64_t m_notStored = 0;
    std::chrono::steady_clock::time_point m_lastRetry;
    bool m_failing = false;
    bool m_newFailure = false;
    bool m_writeFailing = false;
    bool m_newResume = false;
    bool m_overflowing = false;
    bool m_newOverflow = false;
    bool m_atSizeLimit = false;
    bool m_newSizeLimit = false;
};
