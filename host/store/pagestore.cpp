#include "host/store/pagestore.h"

#include <algorithm>
#include <sys/stat.h>

namespace {

const std::u16string kPageStoreName = u"PageStore";

bool FileExists(const std::string& path)
{
    struct stat info = {};
    return stat(path.c_str(), &info) == 0;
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
    const bool fresh = m_newOverflow;
    m_newOverflow = false;
    return fresh;
}

bool CPageStore::Open(const char* path)
{
    const bool retry = !IsOpen() && (!m_pages.empty() || !m_orphans.empty());
    if (!retry) {
        Flush(true);
        m_file.Close();
        m_pageStorage = CCompoundFile::kNoEntry;
        m_nextNumber = 0;
    }
    if (!OpenFile(path, true))
        return false;
    if (retry) {
        // The pages in memory were numbered from 0; a file that already holds pages
        // cannot take them.
        std::vector<uint32_t> children;
        if (!m_file.ListChildren(m_pageStorage, children) || !children.empty()) {
            m_file.Close();
            m_pageStorage = CCompoundFile::kNoEntry;
            Fail();
            return false;
        }
        Succeed();
        SaveUnwritten();
        return true;
    }
    if (!RegisterPages())
        return false;
    Succeed();
    return true;
}

bool CPageStore::OpenReadOnly(const char* path)
{
    Close();
    if (!OpenFile(path, false) || !RegisterPages())
        return false;
    Succeed();
    return true;
}

bool CPageStore::OpenFile(const std::string& path, bool writable)
{
    m_pageStorage = CCompoundFile::kNoEntry;
    bool opened = false;
    if (FileExists(path)) {
        opened = m_file.Open(path, writable);
        if (opened) {
            const uint32_t storage = m_file.FindChild(m_file.Root(), kPageStoreName);
            if (m_file.GetType(storage) == CCompoundFile::kTypeStorage)
                m_pageStorage = storage;
        }
    } else if (writable && m_file.Create(path)) {
        opened = true;
        m_pageStorage = m_file.CreateStorage(m_file.Root(), kPageStoreName);
    }
    if (!opened || m_pageStorage == CCompoundFile::kNoEntry) {
        m_file.Close();
        m_pageStorage = CCompoundFile::kNoEntry;
        Fail();
        return false;
    }
    return true;
}

// Registers one written-out page per stream of "PageStore": pages 0 to n-1, each with
// its magic word.
bool CPageStore::RegisterPages()
{
    std::vector<uint32_t> children;
    if (!m_file.ListChildren(m_pageStorage, children)) {
        Close();
        Fail();
        return false;
    }
    uint32_t streams = 0;
    for (uint32_t child : children)
        streams += m_file.GetType(child) == CCompoundFile::kTypeStream ? 1 : 0;
    m_pages.reserve(streams);
    for (uint32_t number = 0; number < streams; ++number) {
        auto page = std::make_unique<CRecordPage>(number);
        if (!page->CheckHeader(m_file, m_pageStorage)) {
            Close();
            Fail();
            return false;
        }
        page->DropRecords();
        m_pages.push_back(std::move(page));
        ++m_nextNumber;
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
    m_orphans.clear();
    m_pages.clear();
    m_cache.clear();
}

void CPageStore::Sync()
{
    m_file.Sync();
}

bool CPageStore::SavePageAt(size_t page)
{
    CRecordPage& target = *m_pages[page];
    if (!target.IsDirty())
        return true;
    if (!IsOpen() || !target.Serialize(m_file, m_pageStorage, false)) {
        Fail();
        return false;
    }
    Succeed();
    return true;
}

void CPageStore::Flush(bool release)
{
    for (size_t i = 0; i < m_pages.size(); ++i)
        SavePageAt(i);
    SaveUnwritten();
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
    if (!IsOpen())
        return;
    for (auto it = m_orphans.begin(); it != m_orphans.end();) {
        if (!(*it)->Serialize(m_file, m_pageStorage, false)) {
            Fail();
            return;
        }
        it = m_orphans.erase(it);
    }
    for (size_t i = 0; i + 1 < m_pages.size(); ++i) {
        if (m_pages[i]->IsDirty() && !SavePageAt(i))
            return;
    }
}

uint64_t CPageStore::UnwrittenBytes() const
{
    uint64_t bytes = 0;
    for (const auto& page : m_orphans)
        bytes += page->GetMemoryBytes();
    for (const auto& page : m_pages)
        bytes += page->IsDirty() ? page->GetMemoryBytes() : 0;
    return bytes;
}

bool CPageStore::Append(const CDataNode& record, int* page, int* index)
{
    // The newest page's records are read back so that they are kept when it is written
    // again; a newest page that cannot be read is left as it is and a new one begun.
    const bool lastUnreadable = !m_pages.empty() && !m_pages.back()->InMemory() && !Load(m_pages.size() - 1);
    const bool newPage = m_pages.empty() || lastUnreadable || m_pages.back()->GetCount() >= CRecordPage::kCapacity;
    // The memory limit is checked when a page begins, so a page is never cut short.
    if (newPage && m_failing && UnwrittenBytes() >= m_unwrittenLimit) {
        if (!m_overflowing)
            m_newOverflow = true;
        m_overflowing = true;
        return false;
    }
    m_overflowing = false;
    if (newPage) {
        if (!m_pages.empty()) {
            SaveUnwritten();
            SavePageAt(m_pages.size() - 1);
        }
        m_pages.push_back(std::make_unique<CRecordPage>(m_nextNumber++));
    }
    m_pages.back()->Append(record);
    if (page != nullptr)
        *page = int(m_pages.size()) - 1;
    if (index != nullptr)
        *index = m_pages.back()->GetCount() - 1;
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
        IsOpen() ? target.Load(m_file, m_pageStorage) : CRecordPage::LoadResult::Failed;
    if (result != CRecordPage::LoadResult::Ok)
        Fail();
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
    if (page >= 0 && size_t(page) < m_pages.size())
        SavePageAt(size_t(page));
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
