// CRecordPage: one page of a record file, up to 1000 frame records, stored as the stream
// "Page-<number>" of the storage "PageStore": a magic word, a reserved word, the record
// count, then the records (time, UTF-16LE summary, direction byte, flags, bytes), all
// little-endian. Summaries are UTF-8 in memory; a byte that is not UTF-8 is stored as
// U+FFFD, so no record is dropped for its text.
//
// A page knows its record count and the times of its first and last record once its
// records were in memory, so time searches need not read it again. It knows how many of
// its records its stream holds, and what its records take of the heap.
//
// No lock: the record store's owner locks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Tool/Buffer/datanode.h"
#include "host/store/compoundfile.h"

class CRecordPage {
public:
    static constexpr uint32_t kMagic = 101010;
    static constexpr int kCapacity = 1000;

    enum class LoadResult {
        Ok,
        Damaged, // the stream ends early, holds an impossible length or more than its records:
                 // the complete records are kept
        Failed,  // no such stream, or a wrong magic: nothing is kept
    };

    // A page of the number; stream is its directory entry in a file, where the file's
    // listing found it (kNoEntry for a page not written yet). A page of a stream has its
    // records there, not in memory, and knows no span until it has read them.
    explicit CRecordPage(uint32_t number, uint32_t stream = CCompoundFile::kNoEntry)
        : m_number(number), m_stream(stream), m_inMemory(stream == CCompoundFile::kNoEntry)
    {
    }

    // Loads the page from its stream or saves it below the storage: true when the records
    // in memory and the stream agree afterwards (a damaged page counts as loaded with what
    // it held).
    bool Serialize(CCompoundFile& file, uint32_t storage, bool load)
    {
        return load ? Load(file) != LoadResult::Failed : Save(file, storage);
    }
    // Reads the page's stream into memory (nothing when its records are in memory). The
    // stream is the entry the page knows, never one looked up by name: a damaged name
    // loses no page that stands beside it.
    LoadResult Load(const CCompoundFile& file);
    // Checks the stream's magic without reading the records.
    bool CheckHeader(const CCompoundFile& file) const;
    // Reads the stream of a page not in memory, as Load does, and checks that its records
    // are whole without keeping them; the page then knows its span. bytes is room for the
    // stream, reused from page to page.
    LoadResult Check(const CCompoundFile& file, std::string& bytes);
    // Writes a dirty page and drops its records from memory; false, with the page dirty
    // and its records kept, when the write failed. A clean page is left alone.
    bool Save(CCompoundFile& file, uint32_t storage);

    bool GetRecord(int index, CDataNode& out) const;
    void Append(const CDataNode& record);
    // Drops the records of a clean page from memory; a dirty or given-up page keeps them.
    void DropRecords();
    // The page will never be written: it is clean from now on and keeps its records in
    // memory for reading. Returns how many of them its stream lacks.
    int GiveUp();

    bool InMemory() const { return m_inMemory; }
    bool IsDirty() const { return m_dirty; }
    uint32_t GetNumber() const { return m_number; }
    int GetCount() const { return int(m_records.size()); }
    // From the page index: valid once the records were in memory.
    bool HasSpan() const { return m_hasSpan; }
    int GetSpanCount() const { return m_spanCount; }
    CTimeVal GetFirstTime() const { return m_first; }
    CTimeVal GetLastTime() const { return m_last; }
    // Records that the page's stream holds (0 before the first write).
    int GetWrittenCount() const { return m_writtenCount; }
    // What the records in memory take of the heap: the list and every record's blocks.
    uint64_t GetMemoryBytes() const;

    static std::u16string StreamName(uint32_t number);
    // The number of a stream named as StreamName names it; false for any other name.
    static bool ParseStreamName(std::u16string_view name, uint32_t& number);
    // Notes that the page could not be read, or not whole; true the first time.
    bool NoteUnreadable() { return !std::exchange(m_unreadable, true); }
    // The stream bytes of a list of records.
    static void Encode(const std::vector<CDataNode>& records, std::string& out);

private:
    void NoteSpan();

    // The page's stream: read whole into bytes; false when it cannot be.
    bool ReadStream(const CCompoundFile& file, uint64_t length, std::string& bytes) const;
    // Reads the stream into bytes and its header, tells begin(count, octets after the
    // header), then hands each record to take: Failed without the stream or its magic,
    // Damaged when the records are not whole (Load and Check read a page alike).
    template <class Begin, class Take>
    LoadResult ParseStream(const CCompoundFile& file, std::string& bytes, Begin begin, Take take) const;

    std::vector<CDataNode> m_records;
    uint32_t m_number;
    uint32_t m_stream;
    bool m_dirty = false;
    bool m_inMemory;
    bool m_hasSpan = false;
    int m_spanCount = 0;
    CTimeVal m_first{0, 0};
    CTimeVal m_last{0, 0};
    uint64_t m_memoryBytes = 0; // the records' own heap blocks
    int m_writtenCount = 0;
    bool m_givenUp = false;
    bool m_unreadable = false;
};
