// CPageStore: the record file of one run, a compound file whose storage "PageStore"
// holds one stream per page of 1000 frame records. Pages are numbered on for the life
// of the open file, so a page never replaces another's stream; the list of pages (whose
// index callers use) can be released and started again while the numbering goes on.
//
// Memory: the page being filled, pages that could not be written yet, and a cache of 16
// pages read back stay in memory; an opened file's pages are only checked at the open
// and read when used. Pages that cannot be written stay in memory up to a limit (256 MB);
// past it, frames are refused and the store says so once (TakeOverflow).
//
// Failures: an open, read or write that fails is remembered once until something
// succeeds again (TakeFailure), so the owner reports it once, not per frame. A retried
// open after a failed one keeps the pages in memory and writes them to the new file.
//
// No lock of its own: every call is made under the owner's lock (the callback sink's,
// or the playback's GUI thread).
#pragma once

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

    CPageStore() = default;
    CPageStore(const CPageStore&) = delete;
    CPageStore& operator=(const CPageStore&) = delete;
    ~CPageStore();

    // Opens the record file at path, creating it when it does not exist, and registers
    // its pages. A retry after a failed open keeps the pages held in memory.
    bool Open(const char* path);
    // Opens an existing record file for reading only; nothing is created or written.
    bool OpenReadOnly(const char* path);
    // Writes what is unsaved, forgets all pages, releases the file.
    void Close();
    // Writes every dirty page; with release also forgets all pages (numbering goes on).
    void Flush(bool release);
    // Appends a copy of the record to the newest page; false, storing nothing, when the
    // unwritten pages have reached their memory limit.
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
    // True once when frames began to be refused.
    bool TakeOverflow();
    void SetUnwrittenLimit(uint64_t bytes) { m_unwrittenLimit = bytes; }

private:
    bool OpenFile(const std::string& path, bool writable);
    bool RegisterPages();
    bool Load(size_t page);
    bool SavePageAt(size_t page);
    void SaveUnwritten();
    void Remember(size_t page);
    void Fail();
    void Succeed() { m_failing = false; }
    uint64_t UnwrittenBytes() const;

    CCompoundFile m_file;
    uint32_t m_pageStorage = CCompoundFile::kNoEntry;
    std::vector<std::unique_ptr<CRecordPage>> m_pages;
    // Released pages that could not be written yet.
    std::vector<std::unique_ptr<CRecordPage>> m_orphans;
    std::deque<CRecordPage*> m_cache;
    uint32_t m_nextNumber = 0;
    uint64_t m_unwrittenLimit = kUnwrittenLimit;
    bool m_failing = false;
    bool m_newFailure = false;
    bool m_overflowing = false;
    bool m_newOverflow = false;
};
