/*
 * Turns a page of frame records into a little-endian byte stream and back, and tracks what the
 * page holds in memory, what its stream holds and its time span. Encode writes the header and the
 * records. ParseStream reads the stream through ReadStream, checks the header with ReadPageHeader
 * and hands each record decoded by ReadRecords to a callback: Load uses it to rebuild the records,
 * and Check uses it only to note their times. Summaries pass through ValidUtf8 or ValidUtf16Le
 * before conversion, so a bad byte becomes U+FFFD instead of failing the conversion. Append, Load
 * and DropRecords call NoteSpan, so the count and times stay known after Save drops the records.
 */
#include "host/store/recordpage.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "framework/textcodec.h"

namespace {

constexpr uint32_t kReplacement = 0xFFFD;
// Magic, reserved word and count, four bytes each; CheckHeader reads no more than this.
constexpr uint32_t kHeaderBytes = 12;
// Time, summary length, direction, flags, data length: the least a record takes.
constexpr uint64_t kSmallestRecord = 4 + 4 + 4 + 1 + 4 + 4;
// The heap's allocation unit and its smallest block; a block carries one size word.
constexpr uint64_t kHeapAlignment = 16;
constexpr uint64_t kHeapSmallest = 32;
constexpr uint64_t kHeapWord = sizeof(size_t);

// Low byte first, so 0x01020304 is appended as 04 03 02 01, the order CSpanReader::ReadU32 reads
// back.
void PutU32(std::string& out, uint32_t value)
{
    const char bytes[] = {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
    out.append(bytes, sizeof bytes);
}

// Reads little-endian fields from a byte span; every read is checked against its end.
class CSpanReader {
public:
    explicit CSpanReader(std::string_view bytes) : m_bytes(bytes) {}

    bool ReadU32(uint32_t& value)
    {
        // Each read checks Left first, so a short stream gives false, never a read past the view;
        // on failure the position does not move.
        if (Left() < 4)
            return false;
        const auto* p = reinterpret_cast<const uint8_t*>(m_bytes.data() + m_position);
        value = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        m_position += 4;
        return true;
    }
    bool ReadU8(uint8_t& value)
    {
        if (Left() < 1)
            return false;
        value = uint8_t(m_bytes[m_position++]);
        return true;
    }
    // out views the reader's bytes and is valid only while they live; a corrupt length larger than
    // what remains fails here.
    bool ReadSpan(uint32_t n, std::string_view& out)
    {
        if (Left() < n)
            return false;
        out = m_bytes.substr(m_position, n);
        m_position += n;
        return true;
    }
    size_t Left() const { return m_bytes.size() - m_position; }

private:
    std::string_view m_bytes;
    size_t m_position = 0;
};

// Encodes a code point as one to four bytes by its range; the callers here pass only kReplacement,
// which takes the three-byte branch.
void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | cp >> 6));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | cp >> 12));
        out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | cp >> 18));
        out.push_back(char(0x80 | (cp >> 12 & 0x3F)));
        out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

// The text with every byte that does not start a well-formed UTF-8 sequence replaced by
// U+FFFD (overlong forms, surrogates and values past U+10FFFF included).
std::string ValidUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = uint8_t(text[i]);
        int extra = 0;
        uint32_t cp = 0;
        uint32_t least = 0;
        if (lead < 0x80) {
            out.push_back(char(lead));
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            // The lead byte gives the number of continuation bytes, its payload bits and the
            // smallest value that length may encode, which is how overlong forms are caught.
            extra = 1, cp = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, cp = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, cp = lead & 0x07, least = 0x10000;
        } else {
            // A continuation byte standing alone, or a lead of 0xF8 or above, starts no sequence.
            AppendUtf8(out, kReplacement);
            ++i;
            continue;
        }
        // All continuation bytes must lie inside the text; a lone 0xE2 as the last byte fails
        // here.
        bool ok = i + size_t(extra) < text.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const auto next = uint8_t(text[i + size_t(k)]);
            if ((next & 0xC0) != 0x80)
                ok = false;
            else
                cp = cp << 6 | (next & 0x3F);
        }
        // For example C0 80 decodes to 0, below least 0x80, so it is replaced as overlong.
        if (!ok || cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            AppendUtf8(out, kReplacement);
            // Only the lead byte is consumed; each continuation byte after it is then judged, and
            // replaced, on its own.
            ++i;
            continue;
        }
        out.append(text.substr(i, size_t(extra) + 1));
        i += size_t(extra) + 1;
    }
    return out;
}

// UTF-16LE with every unpaired surrogate replaced by U+FFFD.
std::string ValidUtf16Le(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    // units counts whole two-byte units, so an odd trailing byte is left out of the result.
    const size_t units = bytes.size() / 2;
    const auto unit = [&bytes](size_t k) { return uint16_t(uint8_t(bytes[2 * k]) | uint8_t(bytes[2 * k + 1]) << 8); };
    const auto put = [&out](uint16_t u) {
        out.push_back(char(u));
        out.push_back(char(u >> 8));
    };
    for (size_t k = 0; k < units; ++k) {
        const uint16_t u = unit(k);
        // A high surrogate is kept only with a low surrogate right after it; both units are copied
        // and k steps past the pair.
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units && unit(k + 1) >= 0xDC00 && unit(k + 1) <= 0xDFFF) {
            put(u);
            put(unit(++k));
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            // A lone high or low surrogate becomes U+FFFD, which fits in one unit.
            put(uint16_t(kReplacement));
        } else {
            put(u);
        }
    }
    return out;
}

std::string SummaryToUtf16(const ShardBufNode& summary)
{
    const std::string_view text(reinterpret_cast<const char*>(summary.GetData()), summary.GetLength());
    std::string utf16;
    // If conversion fails even after validation, the summary is stored empty, not the record
    // dropped.
    if (!Utf8ToUtf16Le(ValidUtf8(text), utf16))
        utf16.clear();
    return utf16;
}

std::string SummaryFromUtf16(std::string_view utf16)
{
    std::string utf8;
    // As in SummaryToUtf16, a failed conversion gives an empty summary.
    if (!Utf16LeToUtf8(ValidUtf16Le(utf16), utf8))
        utf8.clear();
    return utf8;
}

// What the heap gives for a request of n bytes: the size word added, rounded up to the
// allocation unit, at least the smallest block.
uint64_t HeapBlock(uint64_t n)
{
    // Example with an 8-byte size word: n = 20 gives (20 + 8 + 15) / 16 * 16 = 32, and n = 40
    // gives 48.
    return std::max(kHeapSmallest, (n + kHeapWord + kHeapAlignment - 1) / kHeapAlignment * kHeapAlignment);
}

// The two heap blocks of a record held in a page: its bytes and its summary, each a
// buffer header, its capacity and the hidden byte.
uint64_t RecordHeapBytes(const CDataNode& record)
{
    // Capacities are counted, not lengths, since the heap holds the capacity; the uint64_t cast
    // keeps the sum from wrapping at 32 bits.
    return HeapBlock(sizeof(SharedBuf) + uint64_t(record.GetCapacity()) + 1) +
           HeapBlock(sizeof(SharedBuf) + uint64_t(record.GetText().GetCapacity()) + 1);
}

// One record as its page's stream holds it; the spans lie in the stream's bytes.
struct RecordFields {
    CTimeVal time{0, 0};
    std::string_view summary; // UTF-16LE, without its terminating NUL
    uint8_t direction = 0;
    uint32_t flags = 0;
    // data, like summary, views the stream bytes and is valid only while they live.
    std::string_view data;
};

// The page's magic word, the reserved word and the record count; false without the magic.
bool ReadPageHeader(CSpanReader& reader, uint32_t& count)
{
    uint32_t magic = 0;
    uint32_t reserved = 0;
    // The reserved word is read and ignored; the chain stops at the first short read or a wrong
    // magic.
    return reader.ReadU32(magic) && magic == CRecordPage::kMagic && reader.ReadU32(reserved) && reader.ReadU32(count);
}

// Reads up to count records, handing each to take; true when all of them were complete
// and nothing follows them (bytes past the counted records are records the count does not
// reach).
template <class Take>
bool ReadRecords(CSpanReader& reader, uint32_t count, Take take)
{
    // fields is reused for every record, so take must copy what it keeps.
    RecordFields fields;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t seconds = 0;
        uint32_t microseconds = 0;
        uint32_t textLength = 0;
        uint32_t dataLength = 0;
        // An odd summary length cannot be UTF-16LE and counts as damage; the chain stops at the
        // first field that does not fit, after take has had every complete record before it.
        if (!reader.ReadU32(seconds) || !reader.ReadU32(microseconds) || !reader.ReadU32(textLength) ||
            textLength % 2 != 0 || !reader.ReadSpan(textLength, fields.summary) || !reader.ReadU8(fields.direction) ||
            !reader.ReadU32(fields.flags) || !reader.ReadU32(dataLength) || !reader.ReadSpan(dataLength, fields.data))
            return false;
        // The words are cast back to signed, undoing Encode's unsigned cast.
        fields.time = CTimeVal(int32_t(seconds), int32_t(microseconds));
        // The stored length counts the terminating NUL.
        fields.summary.remove_suffix(textLength >= 2 ? 2 : 0);
        take(fields);
    }
    // Bytes left after the counted records make the result Damaged even though every counted
    // record was taken.
    return reader.Left() == 0;
}

} // namespace

uint64_t CRecordPage::GetMemoryBytes() const
{
    // The list is counted by capacity, as one heap block; an empty, shrunk list adds nothing.
    const uint64_t list = m_records.capacity() * sizeof(CDataNode);
    return (list > 0 ? HeapBlock(list) : 0) + m_memoryBytes;
}

std::u16string CRecordPage::StreamName(uint32_t number)
{
    // The prefix and digits are ASCII, so widening each char gives the UTF-16 name: 7 gives
    // u"Page-7".
    const std::string name = "Page-" + std::to_string(number);
    return std::u16string(name.begin(), name.end());
}

bool CRecordPage::ParseStreamName(std::u16string_view name, uint32_t& number)
{
    constexpr std::u16string_view kPrefix = u"Page-";
    // At least one digit must follow the prefix.
    if (name.size() <= kPrefix.size() || name.substr(0, kPrefix.size()) != kPrefix)
        return false;
    uint64_t value = 0;
    for (char16_t digit : name.substr(kPrefix.size())) {
        if (digit < u'0' || digit > u'9')
            return false;
        // value is 64-bit and checked after each digit, so it stops long before it could overflow.
        value = value * 10 + uint64_t(digit - u'0');
        // The highest number is left free, so that the numbering can go on after it.
        if (value >= UINT32_MAX)
            return false;
    }
    number = uint32_t(value);
    // Only the spelling StreamName gives (no leading zeros).
    return name == StreamName(number);
}

void CRecordPage::Encode(const std::vector<CDataNode>& records, std::string& out)
{
    // The header is the magic, a zero reserved word and the record count.
    out.clear();
    PutU32(out, kMagic);
    PutU32(out, 0);
    PutU32(out, uint32_t(records.size()));
    std::string lastText;
    std::string lastUtf16;
    for (const CDataNode& record : records) {
        PutU32(out, uint32_t(record.m_time.m_seconds));
        PutU32(out, uint32_t(record.m_time.m_microseconds));
        const ShardBufNode& summary = record.GetText();
        // Neighbouring records mostly share their summary.
        const std::string_view text(reinterpret_cast<const char*>(summary.GetData()), summary.GetLength());
        // lastText caches the previous summary, so SummaryToUtf16 runs only when the text changes.
        if (text != lastText) {
            lastText.assign(text);
            lastUtf16 = SummaryToUtf16(summary);
        }
        // The length counts the two-byte NUL appended after the text, which ReadRecords strips
        // again: a three-character summary is stored with length 8.
        PutU32(out, uint32_t(lastUtf16.size() + 2));
        out.append(lastUtf16);
        out.append(2, '\0');
        out.push_back(char(uint8_t(record.m_direction)));
        PutU32(out, uint32_t(record.GetFlags()));
        PutU32(out, record.GetLength());
        out.append(reinterpret_cast<const char*>(record.GetData()), record.GetLength());
    }
}

bool CRecordPage::ReadStream(const CCompoundFile& file, uint64_t length, std::string& bytes) const
{
    // length caps the read: UINT64_MAX reads the whole stream, kHeaderBytes only the header. An
    // entry that is not a stream fails.
    return file.GetType(m_stream) == CCompoundFile::kTypeStream &&
           file.ReadStream(m_stream, 0, std::min(length, file.GetStreamSize(m_stream)), bytes);
}

template <class Begin, class Take>
CRecordPage::LoadResult CRecordPage::ParseStream(const CCompoundFile& file, std::string& bytes, Begin begin,
                                                 Take take) const
{
    if (!ReadStream(file, UINT64_MAX, bytes))
        return LoadResult::Failed;
    CSpanReader reader(bytes);
    uint32_t count = 0;
    if (!ReadPageHeader(reader, count))
        return LoadResult::Failed;
    // begin hears the count and the bytes left before any record is taken, so Load can size its
    // list first.
    begin(count, reader.Left());
    return ReadRecords(reader, count, take) ? LoadResult::Ok : LoadResult::Damaged;
}

CRecordPage::LoadResult CRecordPage::Load(const CCompoundFile& file)
{
    // A page in memory may hold unwritten records, which reading the stream would replace.
    if (m_inMemory)
        return LoadResult::Ok;
    std::string bytes;
    const LoadResult result = ParseStream(
        file, bytes,
        [this](uint32_t count, uint64_t left) {
            m_records.clear();
            // The reservation is capped by how many smallest records the remaining bytes could
            // hold, so a corrupt count cannot reserve more: 210 bytes left allow at most 10.
            m_records.reserve(std::min<uint64_t>(count, left / kSmallestRecord));
            m_memoryBytes = 0;
        },
        [this](const RecordFields& fields) {
            CDataNode record(fields.time, fields.data.data(), uint32_t(fields.data.size()), fields.direction);
            record.SetFlags(int32_t(fields.flags));
            const std::string summary = SummaryFromUtf16(fields.summary);
            record.SetText(ShardBufNode(summary.c_str()));
            m_records.push_back(std::move(record));
            m_memoryBytes += RecordHeapBytes(m_records.back());
        });
    // Damaged falls through: the complete records are kept and the page counts as in memory.
    if (result == LoadResult::Failed)
        return result;
    // For a damaged stream this is the records read, fewer than the header's count.
    m_writtenCount = GetCount();
    m_inMemory = true;
    NoteSpan();
    return result;
}

CRecordPage::LoadResult CRecordPage::Check(const CCompoundFile& file, std::string& bytes)
{
    if (m_inMemory)
        return LoadResult::Ok;
    int records = 0;
    const LoadResult result = ParseStream(
        file, bytes, [](uint32_t, uint64_t) {},
        [&](const RecordFields& fields) {
            // The first record taken sets m_first; every record moves m_last.
            if (records++ == 0)
                m_first = fields.time;
            m_last = fields.time;
        });
    if (result == LoadResult::Failed)
        return result;
    // m_inMemory stays false: the span becomes known without the records being held.
    m_writtenCount = records;
    m_hasSpan = true;
    m_spanCount = records;
    return result;
}

bool CRecordPage::CheckHeader(const CCompoundFile& file) const
{
    std::string bytes;
    if (!ReadStream(file, kHeaderBytes, bytes))
        return false;
    CSpanReader reader(bytes);
    uint32_t magic = 0;
    return reader.ReadU32(magic) && magic == kMagic;
}

bool CRecordPage::Save(CCompoundFile& file, uint32_t storage)
{
    // A clean page returns true without touching the file, even a closed one.
    if (!m_dirty)
        return true;
    if (!file.IsOpen() || !file.IsWritable())
        return false;
    std::string bytes;
    Encode(m_records, bytes);
    // m_stream is passed by address so the write can record the entry it wrote.
    if (!file.WriteStream(storage, StreamName(m_number), bytes, &m_stream))
        return false;
    m_writtenCount = GetCount();
    // The page is made clean first, since DropRecords keeps the records of a dirty page.
    m_dirty = false;
    DropRecords();
    return true;
}

void CRecordPage::DropRecords()
{
    if (m_dirty || m_givenUp)
        return;
    // NoteSpan runs while the records are still there, so the count and times survive the clear.
    NoteSpan();
    m_records.clear();
    // Asks for the capacity back, since GetMemoryBytes counts capacity.
    m_records.shrink_to_fit();
    m_memoryBytes = 0;
    m_inMemory = false;
}

bool CRecordPage::GetRecord(int index, CDataNode& out) const
{
    if (index < 0 || index >= GetCount())
        return false;
    out = m_records[size_t(index)];
    return true;
}

int CRecordPage::GiveUp()
{
    m_givenUp = true;
    m_dirty = false;
    // Records appended since the last write: 1000 in memory with 600 written gives 400; max keeps
    // it at 0 when fewer are in memory than were written.
    return std::max(0, GetCount() - m_writtenCount);
}

void CRecordPage::Append(const CDataNode& record)
{
    // A page is filled to its capacity, so its list is made that long at once.
    if (m_records.capacity() == 0)
        m_records.reserve(kCapacity);
    m_records.push_back(record);
    m_memoryBytes += RecordHeapBytes(m_records.back());
    m_dirty = true;
    // The appended record is in memory only, so the page is marked in memory and NoteSpan moves
    // m_last to it.
    m_inMemory = true;
    NoteSpan();
}

void CRecordPage::NoteSpan()
{
    // A page whose records are not in memory keeps the span it already knows.
    if (!m_inMemory)
        return;
    m_hasSpan = true;
    m_spanCount = GetCount();
    // An empty page gets count 0 but keeps its earlier times.
    if (!m_records.empty()) {
        m_first = m_records.front().m_time;
        m_last = m_records.back().m_time;
    }
}
