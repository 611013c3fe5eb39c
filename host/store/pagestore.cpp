#include "host/store/pagestore.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

namespace {

const std::u16string kPageStoreName = u"PageStore";

// Something stands at the path: a file, or a link wherever it points.
bool FileExists(const std::string& path)
{
    struct stat info = {};
    return lstat(path.c_str(), &info) == 0;
}

} // namespace

CPageStore::~CPageStore()
{
    Close();
}

void CPageStore::Fail()
{
    if (!m_failing)
        m_newFailure = true;
    m_failing = true;
}

bool CPageStore::TakeFailure()
{
    const bool fresh = m_newFailure;
    m_newFailure = false;
    return fresh;
}

bool CPageStore::TakeOverflow()
{
    return std::exchange(m_newOverflow, false);
}

bool CPageStore::TakeResumed()
{
    return std::exchange(m_newResume, false);
}

bool CPageStore::TakeSizeLimit()
{
    return std::exchange(m_newSizeLimit, false);
}

uint64_t CPageStore::TakeNotStored()
{
    return std::exchange(m_notStored, 0);
}

void CPageStore::WriteFailed()
{
    Fail();
    m_writeFailing = true;
}

void CPageStore::WriteSucceeded()
{
    Succeed();
    if (m_writeFailing)
        m_newResume = true;
    m_writeFailing = false;
}

// Runs a change of a page and keeps the running totals of the unwritten pages.
template <class Change>
void CPageStore::Track(CRecordPage& page, Change change)
{
    const auto unwritten = [&page] {
        return page.IsDirty() ? std::make_pair(page.GetMemoryBytes(), uint64_t(page.GetCount() - page.GetWrittenCount()))
                              : std::make_pair(uint64_t(0), uint64_t(0));
    };
    const auto before = unwritten();
    change();
    const auto after = unwritten();
    m_unwrittenBytes += after.first - before.first;
    m_unwrittenFrames += after.second - before.second;
}

bool CPageStore::Open(const char* path)
{
    const bool retry = !IsOpen() && (!m_pages.empty() || !m_orphans.empty());
    if (!retry) {
        Flush(true);
        m_file.Close();
        m_pageStorage = CCompoundFile::kNoEntry;
        m_nextNumber = 0;
        m_atSizeLimit = false;
    }
    m_leftExisting = false;
    if (!OpenFile(path, true))
        return false;
    if (retry) {
        // The pages in memory were numbered from 0; a file that already holds pages
        // cannot take them.
        std::vector<uint32_t> children;
        if (!m_file.ListChildren(m_pageStorage, children) || !children.empty()) {
            m_file.Close();
            m_pageStorage = CCompoundFile::kNoEntry;
            LeaveExisting();
            return false;
        }
        WriteSucceeded();
        SaveUnwritten();
        return true;
    }
    // Only a whole record file is continued: in a damaged one, a page begun could take the
    // number of a page lost, and a damaged last page would be written again with the
    // records it could not give back.
    const bool registered = RegisterPages(true);
    if (!registered || m_unreadablePages > 0 || m_uncountedLoss) {
        if (registered)
            Close();
        LeaveExisting();
        return false;
    }
    WriteSucceeded();
    return true;
}

bool CPageStore::OpenReadOnly(const char* path)
{
    Close();
    if (!OpenFile(path, false) || !RegisterPages(false))
        return false;
    Succeed();
    return true;
}

// A file at the path is left as it is: it cannot be opened for writing, or only in part.
void CPageStore::LeaveExisting()
{
    Fail();
    m_leftExisting = true;
}

bool CPageStore::OpenFile(const std::string& path, bool writable)
{
    m_pageStorage = CCompoundFile::kNoEntry;
    const bool exists = FileExists(path);
    bool opened = false;
    if (exists) {
        opened = m_file.Open(path, writable);
        if (opened) {
            const uint32_t storage = m_file.FindChild(m_file.Root(), kPageStoreName);
            if (m_file.GetType(storage) == CCompoundFile::kTypeStorage)
                m_pageStorage = storage;
        }
    } else if (writable && m_file.Create(path)) {
        // The file appears with its storage, or not at all.
        opened = true;
        m_pageStorage = m_file.CreateStorage(m_file.Root(), kPageStoreName);
    }
    if (!opened || m_pageStorage == CCompoundFile::kNoEntry) {
        m_file.Close();
        m_pageStorage = CCompoundFile::kNoEntry;
        if (!writable)
            Fail();
        else if (exists)
            LeaveExisting();
        else
            WriteFailed();
        return false;
    }
    return true;
}

// Registers one written-out page per stream "Page-<n>" that the listing of "PageStore"
// finds, in the order of the numbers, each with its magic word and read through its own
// entry; with whole (a file to be continued), each read whole. Numbers missing below the
// highest and pages whose header, or whose records, cannot be read are counted as
// unreadable and skipped; the numbering goes on from the highest, so that no stream of
// the file is ever replaced. Entries that are no page stream, two pages of one number
// (both are kept, in the order of the listing: which of them lost its own name cannot be
// told), a tree of pages that cannot be followed whole and a file that is not whole lose
// pages that cannot be counted.
bool CPageStore::RegisterPages(bool whole)
{
    m_nextNumber = 0;
    m_unreadablePages = 0;
    std::vector<uint32_t> children;
    m_uncountedLoss = !m_file.ListChildren(m_pageStorage, children) || !m_file.IsWhole();
    std::vector<std::pair<uint32_t, uint32_t>> listed; // number, entry
    listed.reserve(children.size());
    for (uint32_t child : children) {
        uint32_t number = 0;
        if (m_file.GetType(child) == CCompoundFile::kTypeStream &&
            CRecordPage::ParseStreamName(m_file.GetName(child), number))
            listed.emplace_back(number, child);
        else
            m_uncountedLoss = true;
    }
    std::stable_sort(listed.begin(), listed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    m_pages.reserve(listed.size());
    std::string bytes;
    for (const auto& [number, entry] : listed) {
        if (number < m_nextNumber) {
            m_uncountedLoss = true;
        } else {
            m_unreadablePages += number - m_nextNumber;
            m_nextNumber = number + 1;
        }
        auto page = std::make_unique<CRecordPage>(number, entry);
        if (whole ? page->Check(m_file, bytes) != CRecordPage::LoadResult::Ok : !page->CheckHeader(m_file)) {
            ++m_unreadablePages;
            continue;
        }
        m_pages.push_back(std::move(page));
    }
    if (m_unreadablePages > 0 || m_uncountedLoss) {
        // Nothing readable in a damaged file: it is no record file.
        if (m_pages.empty()) {
            Close();
            Fail();
            return false;
        }
        Fail();
    }
    return true;
}

void CPageStore::Close()
{
    Flush(true);
    m_file.Sync();
    m_file.Close();
    m_pageStorage = CCompoundFile::kNoEntry;
    // Pages that could not be written are given up only with the store.
    for (const auto& page : m_orphans)
        m_notStored += uint64_t(page->GetCount() - page->GetWrittenCount());
    m_orphans.clear();
    m_pages.clear();
    m_cache.clear();
    m_unwrittenBytes = 0;
    m_unwrittenFrames = 0;
    m_unreadablePages = 0;
    m_uncountedLoss = false;
}

void CPageStore::Sync()
{
    m_file.Sync();
}

// Writes one unwritten page. At the file's size limit every unwritten page is given up.
bool CPageStore::WritePage(CRecordPage& page)
{
    if (m_atSizeLimit)
        return false;
    bool written = false;
    Track(page, [&] { written = IsOpen() && page.Serialize(m_file, m_pageStorage, false); });
    if (written) {
        WriteSucceeded();
    } else if (m_file.AtSizeLimit()) {
        GiveUpUnwritten();
    } else {
        WriteFailed();
    }
    return written;
}

// Writes, in the order of their numbers, the released pages not written yet and the
// dirty pages of the list up to the page given; stops at the first that fails.
bool CPageStore::WriteThrough(size_t page)
{
    while (!m_orphans.empty()) {
        if (!WritePage(*m_orphans.front()))
            return false;
        m_orphans.erase(m_orphans.begin());
    }
    for (size_t i = 0; i <= page && i < m_pages.size(); ++i) {
        if (m_pages[i]->IsDirty() && !WritePage(*m_pages[i]))
            return false;
    }
    return true;
}

void CPageStore::Flush(bool release)
{
    if (!m_pages.empty() || !m_orphans.empty())
        WriteThrough(m_pages.empty() ? 0 : m_pages.size() - 1);
    if (!release)
        return;
    for (auto& page : m_pages) {
        if (page->IsDirty())
            m_orphans.push_back(std::move(page));
    }
    m_pages.clear();
    m_cache.clear();
}

// Writes the released pages and the full pages that could not be written before.
void CPageStore::SaveUnwritten()
{
    if (IsOpen() && (m_pages.size() > 1 || !m_orphans.empty()))
        WriteThrough(m_pages.size() > 1 ? m_pages.size() - 2 : 0);
}

// The file cannot grow: it is complete as it stands. The frames its stream lacks are
// counted as not stored; the pages stay readable in memory but are never written.
void CPageStore::GiveUpUnwritten()
{
    m_atSizeLimit = true;
    m_newSizeLimit = true;
    for (const auto& page : m_orphans)
        m_notStored += uint64_t(page->GetCount() - page->GetWrittenCount());
    m_orphans.clear();
    for (auto& page : m_pages) {
        if (page->IsDirty())
            Track(*page, [&] { m_notStored += uint64_t(page->GiveUp()); });
    }
    m_unwrittenBytes = 0;
    m_unwrittenFrames = 0;
}

// A frame that is not stored: counted, and said once per stretch of refusals.
bool CPageStore::Refuse()
{
    ++m_notStored;
    if (!m_atSizeLimit && !m_overflowing)
        m_newOverflow = true;
    m_overflowing = !m_atSizeLimit;
    return false;
}

bool CPageStore::Append(const CDataNode& record, int* page, int* index)
{
    if (m_atSizeLimit)
        return Refuse();
    // The newest page's records are read back so that they are kept when it is written
    // again; a newest page that cannot be read is left as it is and a new one begun.
    const bool lastUnreadable = !m_pages.empty() && !m_pages.back()->InMemory() && !Load(m_pages.size() - 1);
    const bool newPage = m_pages.empty() || lastUnreadable || m_pages.back()->GetCount() >= CRecordPage::kCapacity;
    if (newPage) {
        // The memory limit is checked when a page begins, so a page is never cut short.
        // Past it, while writing fails, the unwritten pages are tried again now and then.
        if (m_unwrittenBytes >= m_limits.unwrittenBytes && m_writeFailing) {
            const auto now = std::chrono::steady_clock::now();
            if (now - m_lastRetry < m_limits.retryInterval)
                return Refuse();
            m_lastRetry = now;
        }
        if (!m_pages.empty() && IsOpen())
            WriteThrough(m_pages.size() - 1);
        if (m_atSizeLimit || m_unwrittenBytes >= m_limits.unwrittenBytes)
            return Refuse();
        m_pages.push_back(std::make_unique<CRecordPage>(m_nextNumber++));
    }
    m_overflowing = false;
    CRecordPage& last = *m_pages.back();
    Track(last, [&] { last.Append(record); });
    if (page != nullptr)
        *page = int(m_pages.size()) - 1;
    if (index != nullptr)
        *index = last.GetCount() - 1;
    return true;
}

// Brings a page's records into memory; a damaged page keeps what could be read and is
// reported.
bool CPageStore::Load(size_t page)
{
    CRecordPage& target = *m_pages[page];
    if (target.InMemory())
        return true;
    const CRecordPage::LoadResult result =
        IsOpen() ? target.Load(m_file) : CRecordPage::LoadResult::Failed;
    if (result != CRecordPage::LoadResult::Ok) {
        Fail();
        if (target.NoteUnreadable())
            ++m_unreadablePages;
    }
    if (result == CRecordPage::LoadResult::Failed)
        return false;
    Remember(page);
    return true;
}

// Keeps at most kCachedPages pages read back in memory besides the newest page.
void CPageStore::Remember(size_t page)
{
    m_cache.push_back(m_pages[page].get());
    while (m_cache.size() > kCachedPages) {
        CRecordPage* oldest = m_cache.front();
        m_cache.pop_front();
        if (oldest != m_pages.back().get())
            oldest->DropRecords();
    }
}

int CPageStore::GetRecordCount(int page)
{
    if (page < 0 || size_t(page) >= m_pages.size())
        return -1;
    Load(size_t(page));
    return m_pages[size_t(page)]->GetCount();
}

bool CPageStore::GetRecord(int page, int index, CDataNode& out)
{
    if (index < 0 || index >= GetRecordCount(page))
        return false;
    return m_pages[size_t(page)]->GetRecord(index, out);
}

void CPageStore::SavePage(int page)
{
    if (page >= 0 && size_t(page) < m_pages.size() && m_pages[size_t(page)]->IsDirty())
        WriteThrough(size_t(page));
}

bool CPageStore::GetPageSpan(int page, int& count, CTimeVal& first, CTimeVal& last)
{
    if (page < 0 || size_t(page) >= m_pages.size())
        return false;
    CRecordPage& target = *m_pages[size_t(page)];
    if (!target.HasSpan())
        Load(size_t(page));
    count = target.HasSpan() ? target.GetSpanCount() : 0;
    first = target.GetFirstTime();
    last = target.GetLastTime();
    return true;
}
