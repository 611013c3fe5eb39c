#include "host/store/compoundfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr uint32_t kFree = 0xFFFFFFFF;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFatSector = 0xFFFFFFFD;
constexpr uint32_t kDifatSector = 0xFFFFFFFC;
constexpr uint32_t kMaxSector = 0xFFFFFFFA;
constexpr uint32_t kHeaderSize = 512;
constexpr uint32_t kHeaderDifat = 109;
constexpr uint32_t kEntrySize = 128;
constexpr uint32_t kMiniSectorShift = 6;
constexpr uint32_t kMiniSectorSize = 1u << kMiniSectorShift;
constexpr uint32_t kMiniCutoff = 4096;
constexpr uint32_t kShift3 = 9;
constexpr uint32_t kShift4 = 12;
constexpr uint16_t kMinorVersion = 0x003E;
constexpr uint16_t kByteOrder = 0xFFFE;
constexpr uint8_t kRed = 0;
constexpr uint8_t kBlack = 1;
constexpr size_t kMaxNameUnits = 31;
// A version-3 file ends at 2 GB; a write beyond that is refused like a full disk.
constexpr uint64_t kVersion3Limit = 0x7FFFFFFF;

// Header field offsets.
enum : uint32_t {
    kOffMinor = 0x18,
    kOffMajor = 0x1A,
    kOffByteOrder = 0x1C,
    kOffSectorShift = 0x1E,
    kOffMiniShift = 0x20,
    kOffDirCount = 0x28,
    kOffFatCount = 0x2C,
    kOffFirstDir = 0x30,
    kOffCutoff = 0x38,
    kOffFirstMiniFat = 0x3C,
    kOffMiniFatCount = 0x40,
    kOffFirstDifat = 0x44,
    kOffDifatCount = 0x48,
    kOffDifat = 0x4C,
};

// Directory entry field offsets.
enum : uint32_t {
    kEntNameLength = 64,
    kEntType = 66,
    kEntColor = 67,
    kEntLeft = 68,
    kEntRight = 72,
    kEntChild = 76,
    kEntClsid = 80,
    kEntState = 96,
    kEntTimes = 100,
    kEntStart = 116,
    kEntSize = 120,
};

uint16_t Get16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t Get32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

char16_t Upper(char16_t c)
{
    return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c;
}

// The order of names in a storage's tree: shorter first, then by upper-cased code units.
int CompareNames(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    for (size_t i = 0; i < a.size(); ++i) {
        const char16_t x = Upper(a[i]);
        const char16_t y = Upper(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

} // namespace

CCompoundFile::~CCompoundFile()
{
    Close();
}

void CCompoundFile::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_writable = false;
    m_major = 3;
    m_sectorSize = 1u << kShift3;
    m_sectorCount = 0;
    m_miniCount = 0;
    m_fileSize = 0;
    for (auto* table : {&m_fat, &m_fatSectors, &m_difatSectors, &m_dirChain, &m_miniFat, &m_miniFatChain, &m_miniChain,
                        &m_free, &m_pendingFree, &m_miniFree, &m_miniPendingFree})
        table->clear();
    m_dir.clear();
    m_dirtyFat.clear();
    m_dirtyMiniFat.clear();
    m_dirtyDir.clear();
}

bool CCompoundFile::Create(const std::string& path)
{
    Close();
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (m_fd < 0)
        return false;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(m_fd, F_OFD_SETLK, &lock) != 0) {
        Close();
        return false;
    }
    m_writable = true;
    const uint32_t root = NewEntry(u"Root Entry", kTypeRoot);
    if (root != kNoEntry)
        m_dir[root].start = kEndOfChain;
    if (root == kNoEntry || !Commit()) {
        Close();
        return false;
    }
    return true;
}

bool CCompoundFile::Open(const std::string& path, bool writable)
{
    Close();
    m_fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    struct flock lock = {};
    lock.l_type = writable ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    struct stat info = {};
    if (fcntl(m_fd, F_OFD_SETLK, &lock) != 0 || fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        Close();
        return false;
    }
    m_fileSize = uint64_t(info.st_size);
    m_writable = writable;
    if (!Load()) {
        Close();
        return false;
    }
    if (writable)
        CollectFree();
    return true;
}

bool CCompoundFile::Sync()
{
    return m_fd >= 0 && (!m_writable || fdatasync(m_fd) == 0);
}

bool CCompoundFile::ReadAt(uint64_t offset, void* data, size_t n) const
{
    if (offset > m_fileSize || n > m_fileSize - offset)
        return false;
    auto* bytes = static_cast<uint8_t*>(data);
    while (n > 0) {
        const ssize_t got = pread(m_fd, bytes, n, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        offset += uint64_t(got);
        n -= size_t(got);
    }
    return true;
}

bool CCompoundFile::WriteAt(uint64_t offset, const void* data, size_t n)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (n > 0) {
        const ssize_t put = pwrite(m_fd, bytes, n, off_t(offset));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        bytes += put;
        offset += uint64_t(put);
        n -= size_t(put);
        m_fileSize = std::max(m_fileSize, offset);
    }
    return true;
}

// Writes the pieces of data to their places in the file, one call per run of
// neighbouring places.
bool CCompoundFile::WriteRuns(std::vector<Run> runs, std::string_view data)
{
    std::string block;
    size_t i = 0;
    while (i < runs.size()) {
        Run run = runs[i];
        size_t j = i + 1;
        while (j < runs.size() && runs[j].fileOffset == run.fileOffset + run.length &&
               runs[j].dataOffset == run.dataOffset + run.length) {
            run.length += runs[j].length;
            ++j;
        }
        block.assign(run.length, '\0');
        if (run.dataOffset < data.size())
            data.copy(block.data(), std::min<uint64_t>(run.length, data.size() - run.dataOffset), run.dataOffset);
        if (!WriteAt(run.fileOffset, block.data(), block.size()))
            return false;
        i = j;
    }
    return true;
}

bool CCompoundFile::ReadHeader(uint8_t (&header)[512])
{
    if (!ReadAt(0, header, kHeaderSize) || std::memcmp(header, kSignature, sizeof kSignature) != 0)
        return false;
    m_major = Get16(header + kOffMajor);
    const uint32_t shift = Get16(header + kOffSectorShift);
    if (Get16(header + kOffByteOrder) != kByteOrder || Get16(header + kOffMiniShift) != kMiniSectorShift ||
        Get32(header + kOffCutoff) != kMiniCutoff)
        return false;
    if (!((m_major == 3 && shift == kShift3) || (m_major == 4 && shift == kShift4)))
        return false;
    m_sectorSize = 1u << shift;
    if (m_fileSize < m_sectorSize)
        return false;
    const uint64_t sectors = (m_fileSize - m_sectorSize + m_sectorSize - 1) / m_sectorSize;
    if (sectors > kMaxSector)
        return false;
    m_sectorCount = uint32_t(sectors);
    return true;
}

// Reads the sectors of a table (FAT or mini FAT) into one vector of entries.
bool CCompoundFile::ReadTable(const std::vector<uint32_t>& sectors, std::vector<uint32_t>& table) const
{
    table.assign(size_t(sectors.size()) * PerSector(), kFree);
    std::vector<uint8_t> raw(m_sectorSize);
    for (size_t i = 0; i < sectors.size(); ++i) {
        // The last sector of a file may be cut short; what is missing counts as free.
        const uint64_t offset = SectorOffset(sectors[i]);
        const uint64_t n = std::min<uint64_t>(m_sectorSize, m_fileSize - offset);
        std::fill(raw.begin(), raw.end(), 0xFF);
        if (!ReadAt(offset, raw.data(), size_t(n)))
            return false;
        for (uint32_t k = 0; k < PerSector(); ++k)
            table[i * PerSector() + k] = Get32(raw.data() + 4 * k);
    }
    return true;
}

bool CCompoundFile::LoadFat(const uint8_t (&header)[512])
{
    const uint32_t fatCount = Get32(header + kOffFatCount);
    if (fatCount > m_sectorCount)
        return false;
    for (uint32_t i = 0; i < std::min(fatCount, kHeaderDifat); ++i)
        m_fatSectors.push_back(Get32(header + kOffDifat + 4 * i));
    uint32_t next = Get32(header + kOffFirstDifat);
    const uint32_t difatCount = Get32(header + kOffDifatCount);
    std::vector<uint8_t> raw(m_sectorSize);
    while (m_fatSectors.size() < fatCount) {
        if (next >= m_sectorCount || m_difatSectors.size() >= difatCount || m_difatSectors.size() >= m_sectorCount)
            return false;
        m_difatSectors.push_back(next);
        if (!ReadAt(SectorOffset(next), raw.data(), raw.size()))
            return false;
        for (uint32_t k = 0; k + 1 < PerSector() && m_fatSectors.size() < fatCount; ++k)
            m_fatSectors.push_back(Get32(raw.data() + 4 * k));
        next = Get32(raw.data() + 4 * (PerSector() - 1));
    }
    for (uint32_t sector : m_fatSectors) {
        if (sector >= m_sectorCount)
            return false;
    }
    return ReadTable(m_fatSectors, m_fat);
}

// The chain from start through table; every link below limit, no loop, at most
// maxLength links.
bool CCompoundFile::ReadChain(const std::vector<uint32_t>& table, uint32_t start, uint64_t limit, uint32_t maxLength,
                              std::vector<uint32_t>& chain) const
{
    chain.clear();
    uint32_t sector = start;
    while (sector != kEndOfChain) {
        if (sector >= limit || sector >= table.size() || chain.size() >= maxLength)
            return false;
        chain.push_back(sector);
        sector = table[sector];
    }
    return true;
}

void CCompoundFile::ParseEntry(const uint8_t* raw, DirEntry& entry) const
{
    const uint16_t nameBytes = std::min<uint16_t>(Get16(raw + kEntNameLength), 64);
    const size_t units = nameBytes >= 2 ? nameBytes / 2 - 1 : 0;
    entry.name.clear();
    for (size_t i = 0; i < units; ++i)
        entry.name.push_back(char16_t(Get16(raw + 2 * i)));
    entry.type = raw[kEntType];
    entry.color = raw[kEntColor];
    entry.left = Get32(raw + kEntLeft);
    entry.right = Get32(raw + kEntRight);
    entry.child = Get32(raw + kEntChild);
    std::memcpy(entry.clsid, raw + kEntClsid, sizeof entry.clsid);
    entry.state = Get32(raw + kEntState);
    std::memcpy(entry.times, raw + kEntTimes, sizeof entry.times);
    entry.start = Get32(raw + kEntStart);
    entry.size = uint64_t(Get32(raw + kEntSize)) | uint64_t(Get32(raw + kEntSize + 4)) << 32;
}

void CCompoundFile::StoreEntry(const DirEntry& entry, uint8_t* raw) const
{
    std::memset(raw, 0, kEntrySize);
    if (entry.type == kTypeEmpty) {
        Put32(raw + kEntLeft, kNoEntry);
        Put32(raw + kEntRight, kNoEntry);
        Put32(raw + kEntChild, kNoEntry);
        return;
    }
    for (size_t i = 0; i < entry.name.size(); ++i)
        Put16(raw + 2 * i, uint16_t(entry.name[i]));
    Put16(raw + kEntNameLength, uint16_t(2 * entry.name.size() + 2));
    raw[kEntType] = entry.type;
    raw[kEntColor] = entry.color;
    Put32(raw + kEntLeft, entry.left);
    Put32(raw + kEntRight, entry.right);
    Put32(raw + kEntChild, entry.child);
    std::memcpy(raw + kEntClsid, entry.clsid, sizeof entry.clsid);
    Put32(raw + kEntState, entry.state);
    std::memcpy(raw + kEntTimes, entry.times, sizeof entry.times);
    Put32(raw + kEntStart, entry.start);
    Put32(raw + kEntSize, uint32_t(entry.size));
    Put32(raw + kEntSize + 4, m_major == 3 ? 0 : uint32_t(entry.size >> 32));
}

bool CCompoundFile::Load()
{
    uint8_t header[kHeaderSize];
    if (!ReadHeader(header) || !LoadFat(header))
        return false;
    if (!ReadChain(m_fat, Get32(header + kOffFirstDir), m_sectorCount, m_sectorCount, m_dirChain) || m_dirChain.empty())
        return false;
    const uint32_t perDir = m_sectorSize / kEntrySize;
    m_dir.resize(m_dirChain.size() * perDir);
    std::vector<uint8_t> raw(m_sectorSize);
    for (size_t i = 0; i < m_dirChain.size(); ++i) {
        if (!ReadAt(SectorOffset(m_dirChain[i]), raw.data(), raw.size()))
            return false;
        for (uint32_t k = 0; k < perDir; ++k)
            ParseEntry(raw.data() + k * kEntrySize, m_dir[i * perDir + k]);
    }
    if (m_dir[0].type != kTypeRoot)
        return false;
    const uint32_t firstMiniFat = Get32(header + kOffFirstMiniFat);
    if (firstMiniFat != kEndOfChain && firstMiniFat != kFree) {
        if (!ReadChain(m_fat, firstMiniFat, m_sectorCount, m_sectorCount, m_miniFatChain) ||
            !ReadTable(m_miniFatChain, m_miniFat))
            return false;
    }
    const uint64_t miniSize = EntrySize(m_dir[0]);
    if (miniSize > m_fileSize)
        return false;
    if (miniSize > 0 && !ReadChain(m_fat, m_dir[0].start, m_sectorCount, m_sectorCount, m_miniChain))
        return false;
    if (uint64_t(m_miniChain.size()) * m_sectorSize < miniSize)
        return false;
    m_miniCount = uint32_t(miniSize / kMiniSectorSize);
    return true;
}

// Free sectors of a file opened for writing: those the FAT marks free within the file.
void CCompoundFile::CollectFree()
{
    for (uint32_t i = m_sectorCount; i-- > 0;) {
        if (i < m_fat.size() && m_fat[i] == kFree)
            m_free.push_back(i);
    }
    for (uint32_t i = m_miniCount; i-- > 0;) {
        if (i < m_miniFat.size() && m_miniFat[i] == kFree)
            m_miniFree.push_back(i);
    }
}

uint64_t CCompoundFile::EntrySize(const DirEntry& entry) const
{
    return m_major == 3 ? (entry.size & 0xFFFFFFFF) : entry.size;
}

CCompoundFile::EntryType CCompoundFile::GetType(uint32_t entry) const
{
    return entry < m_dir.size() ? EntryType(m_dir[entry].type) : kTypeEmpty;
}

uint64_t CCompoundFile::GetStreamSize(uint32_t entry) const
{
    return entry < m_dir.size() ? EntrySize(m_dir[entry]) : 0;
}

uint32_t CCompoundFile::FindChild(uint32_t storage, std::u16string_view name) const
{
    if (storage >= m_dir.size())
        return kNoEntry;
    uint32_t node = m_dir[storage].child;
    for (size_t steps = 0; node < m_dir.size() && steps < m_dir.size(); ++steps) {
        const int order = CompareNames(name, m_dir[node].name);
        if (order == 0)
            return m_dir[node].type != kTypeEmpty ? node : kNoEntry;
        node = order < 0 ? m_dir[node].left : m_dir[node].right;
    }
    return kNoEntry;
}

bool CCompoundFile::ListChildren(uint32_t storage, std::vector<uint32_t>& children) const
{
    children.clear();
    if (storage >= m_dir.size())
        return false;
    std::vector<bool> seen(m_dir.size(), false);
    std::vector<uint32_t> stack;
    uint32_t node = m_dir[storage].child;
    while (node != kNoEntry || !stack.empty()) {
        while (node != kNoEntry) {
            if (node >= m_dir.size() || seen[node] || m_dir[node].type == kTypeEmpty)
                return false;
            seen[node] = true;
            stack.push_back(node);
            node = m_dir[node].left;
        }
        node = stack.back();
        stack.pop_back();
        children.push_back(node);
        node = m_dir[node].right;
    }
    return true;
}

bool CCompoundFile::ReadStream(uint32_t entry, uint64_t offset, uint64_t length, std::string& out) const
{
    out.clear();
    if (entry >= m_dir.size() || m_dir[entry].type != kTypeStream)
        return false;
    const uint64_t size = EntrySize(m_dir[entry]);
    if (offset >= size)
        return offset == size || size == 0;
    const uint64_t n = std::min(length, size - offset);
    const bool mini = size < kMiniCutoff;
    const uint64_t unit = mini ? kMiniSectorSize : m_sectorSize;
    const uint64_t units = (size + unit - 1) / unit;
    if (units > (mini ? m_miniCount : m_sectorCount))
        return false;
    // Only the links up to the last unit read are followed.
    const uint64_t needed = (offset + n + unit - 1) / unit;
    std::vector<uint32_t> chain;
    const std::vector<uint32_t>& table = mini ? m_miniFat : m_fat;
    uint32_t unitIndex = m_dir[entry].start;
    for (uint64_t i = 0; i < needed; ++i) {
        if (unitIndex >= (mini ? m_miniCount : m_sectorCount) || unitIndex >= table.size())
            return false;
        chain.push_back(unitIndex);
        unitIndex = table[unitIndex];
    }
    std::vector<Run> runs;
    for (uint64_t i = offset / unit; i < needed; ++i) {
        uint64_t fileOffset = 0;
        if (mini) {
            const uint64_t streamOffset = uint64_t(chain[i]) * kMiniSectorSize;
            fileOffset = SectorOffset(m_miniChain[streamOffset / m_sectorSize]) + streamOffset % m_sectorSize;
        } else {
            fileOffset = SectorOffset(chain[i]);
        }
        const uint64_t begin = std::max(offset, i * unit);
        const uint64_t end = std::min(offset + n, (i + 1) * unit);
        runs.push_back({fileOffset + (begin - i * unit), begin - offset, end - begin});
    }
    out.resize(n);
    for (size_t i = 0; i < runs.size();) {
        Run run = runs[i];
        size_t j = i + 1;
        while (j < runs.size() && runs[j].fileOffset == run.fileOffset + run.length) {
            run.length += runs[j].length;
            ++j;
        }
        if (!ReadAt(run.fileOffset, out.data() + run.dataOffset, run.length)) {
            out.clear();
            return false;
        }
        i = j;
    }
    return true;
}

void CCompoundFile::SetFat(uint32_t sector, uint32_t value)
{
    m_fat[sector] = value;
    m_dirtyFat.insert(sector / PerSector());
}

void CCompoundFile::SetMiniFat(uint32_t sector, uint32_t value)
{
    m_miniFat[sector] = value;
    m_dirtyMiniFat.insert(sector / PerSector());
}

// Adds FAT and DIFAT sectors at the end until the FAT covers every sector.
void CCompoundFile::GrowFat()
{
    std::vector<std::pair<uint32_t, uint32_t>> marks;
    for (;;) {
        const uint64_t difatRoom = kHeaderDifat + uint64_t(m_difatSectors.size()) * (PerSector() - 1);
        if (m_fatSectors.size() > difatRoom) {
            m_difatSectors.push_back(m_sectorCount);
            marks.emplace_back(m_sectorCount++, kDifatSector);
        } else if (m_sectorCount > m_fat.size()) {
            m_fatSectors.push_back(m_sectorCount);
            marks.emplace_back(m_sectorCount++, kFatSector);
            m_fat.resize(m_fat.size() + PerSector(), kFree);
        } else {
            break;
        }
    }
    for (const auto& [sector, value] : marks)
        SetFat(sector, value);
}

// A sector for new content; kFree when the file would pass its size limit.
uint32_t CCompoundFile::AllocSector()
{
    uint32_t sector = kFree;
    if (!m_free.empty()) {
        sector = m_free.back();
        m_free.pop_back();
    } else {
        if (uint64_t(m_sectorCount + 2) * m_sectorSize + m_sectorSize > kVersion3Limit)
            return kFree;
        sector = m_sectorCount++;
        GrowFat();
    }
    SetFat(sector, kEndOfChain);
    return sector;
}

uint32_t CCompoundFile::AllocMini()
{
    uint32_t mini = kFree;
    if (!m_miniFree.empty()) {
        mini = m_miniFree.back();
        m_miniFree.pop_back();
    } else {
        mini = m_miniCount;
        while (uint64_t(m_miniChain.size()) * m_sectorSize < uint64_t(mini + 1) * kMiniSectorSize) {
            const uint32_t sector = AllocSector();
            if (sector == kFree)
                return kFree;
            if (m_miniChain.empty())
                m_dir[0].start = sector;
            else
                SetFat(m_miniChain.back(), sector);
            m_miniChain.push_back(sector);
        }
        while (mini >= m_miniFat.size()) {
            const uint32_t sector = AllocSector();
            if (sector == kFree)
                return kFree;
            if (!m_miniFatChain.empty())
                SetFat(m_miniFatChain.back(), sector);
            m_miniFatChain.push_back(sector);
            m_miniFat.resize(m_miniFat.size() + PerSector(), kFree);
            m_dirtyMiniFat.insert(uint32_t(m_miniFatChain.size() - 1));
        }
        ++m_miniCount;
        m_dir[0].size = uint64_t(m_miniCount) * kMiniSectorSize;
        TouchEntry(0);
    }
    SetMiniFat(mini, kEndOfChain);
    return mini;
}

bool CCompoundFile::AllocChain(uint64_t size, std::vector<uint32_t>& chain, bool mini)
{
    chain.clear();
    const uint64_t unit = mini ? kMiniSectorSize : m_sectorSize;
    const uint64_t units = (size + unit - 1) / unit;
    for (uint64_t i = 0; i < units; ++i) {
        const uint32_t id = mini ? AllocMini() : AllocSector();
        if (id == kFree) {
            Rollback(chain, mini);
            return false;
        }
        chain.push_back(id);
    }
    LinkChain(chain, mini);
    return true;
}

void CCompoundFile::LinkChain(const std::vector<uint32_t>& chain, bool mini)
{
    for (size_t i = 0; i < chain.size(); ++i) {
        const uint32_t next = i + 1 < chain.size() ? chain[i + 1] : kEndOfChain;
        if (mini)
            SetMiniFat(chain[i], next);
        else
            SetFat(chain[i], next);
    }
}

// Gives back the units of a chain that no stored metadata refers to yet.
void CCompoundFile::Rollback(const std::vector<uint32_t>& chain, bool mini)
{
    for (uint32_t id : chain) {
        if (mini) {
            SetMiniFat(id, kFree);
            m_miniFree.push_back(id);
        } else {
            SetFat(id, kFree);
            m_free.push_back(id);
        }
    }
}

// Marks a stream's old units free; they are reused once that is on the disk.
void CCompoundFile::FreeChain(uint32_t start, uint64_t size)
{
    if (size == 0)
        return;
    const bool mini = size < kMiniCutoff;
    const uint32_t limit = mini ? m_miniCount : m_sectorCount;
    std::vector<uint32_t>& table = mini ? m_miniFat : m_fat;
    uint32_t id = start;
    for (uint32_t steps = 0; id < limit && id < table.size() && steps < limit; ++steps) {
        const uint32_t next = table[id];
        if (next == kFree)
            break;
        if (mini) {
            SetMiniFat(id, kFree);
            m_miniPendingFree.push_back(id);
        } else {
            SetFat(id, kFree);
            m_pendingFree.push_back(id);
        }
        id = next;
    }
}

void CCompoundFile::TouchEntry(uint32_t entry)
{
    m_dirtyDir.insert(entry / (m_sectorSize / kEntrySize));
}

uint32_t CCompoundFile::NewEntry(std::u16string_view name, EntryType type)
{
    if (name.size() > kMaxNameUnits)
        return kNoEntry;
    uint32_t entry = kNoEntry;
    for (uint32_t i = 1; i < m_dir.size(); ++i) {
        if (m_dir[i].type == kTypeEmpty) {
            entry = i;
            break;
        }
    }
    if (entry == kNoEntry) {
        const uint32_t sector = AllocSector();
        if (sector == kFree)
            return kNoEntry;
        if (!m_dirChain.empty())
            SetFat(m_dirChain.back(), sector);
        m_dirChain.push_back(sector);
        entry = uint32_t(m_dir.size());
        m_dir.resize(m_dir.size() + m_sectorSize / kEntrySize);
        for (uint32_t i = entry; i < m_dir.size(); ++i)
            TouchEntry(i);
    }
    DirEntry& created = m_dir[entry];
    created = DirEntry();
    created.name = std::u16string(name);
    created.type = type;
    created.start = type == kTypeStream ? kEndOfChain : 0;
    TouchEntry(entry);
    return entry;
}

void CCompoundFile::SetLink(uint32_t parent, uint32_t storage, uint32_t oldChild, uint32_t newChild)
{
    if (parent == kNoEntry) {
        m_dir[storage].child = newChild;
        TouchEntry(storage);
    } else {
        if (m_dir[parent].left == oldChild)
            m_dir[parent].left = newChild;
        else
            m_dir[parent].right = newChild;
        TouchEntry(parent);
    }
}

// Turns the subtree at node so that its right (left) child becomes its top.
void CCompoundFile::Rotate(uint32_t node, uint32_t parent, uint32_t storage, bool left)
{
    DirEntry& top = m_dir[node];
    const uint32_t pivot = left ? top.right : top.left;
    DirEntry& moved = m_dir[pivot];
    if (left) {
        top.right = moved.left;
        moved.left = node;
    } else {
        top.left = moved.right;
        moved.right = node;
    }
    TouchEntry(node);
    TouchEntry(pivot);
    SetLink(parent, storage, node, pivot);
}

// Red-black insertion of a new entry into the storage's tree of children.
void CCompoundFile::InsertChild(uint32_t storage, uint32_t entry)
{
    std::vector<uint32_t> path;
    uint32_t node = m_dir[storage].child;
    while (node != kNoEntry && node < m_dir.size()) {
        path.push_back(node);
        node = CompareNames(m_dir[entry].name, m_dir[node].name) < 0 ? m_dir[node].left : m_dir[node].right;
    }
    m_dir[entry].color = kRed;
    if (path.empty()) {
        m_dir[storage].child = entry;
        TouchEntry(storage);
    } else {
        DirEntry& parent = m_dir[path.back()];
        if (CompareNames(m_dir[entry].name, parent.name) < 0)
            parent.left = entry;
        else
            parent.right = entry;
        TouchEntry(path.back());
    }
    uint32_t x = entry;
    while (path.size() >= 2 && m_dir[path.back()].color == kRed) {
        const uint32_t p = path[path.size() - 1];
        const uint32_t g = path[path.size() - 2];
        const uint32_t gg = path.size() >= 3 ? path[path.size() - 3] : kNoEntry;
        const bool parentIsLeft = m_dir[g].left == p;
        const uint32_t uncle = parentIsLeft ? m_dir[g].right : m_dir[g].left;
        if (uncle != kNoEntry && m_dir[uncle].color == kRed) {
            m_dir[p].color = kBlack;
            m_dir[uncle].color = kBlack;
            m_dir[g].color = kRed;
            TouchEntry(p);
            TouchEntry(uncle);
            TouchEntry(g);
            x = g;
            path.resize(path.size() - 2);
            continue;
        }
        uint32_t top = p;
        if (parentIsLeft && m_dir[p].right == x) {
            Rotate(p, g, storage, true);
            top = x;
        } else if (!parentIsLeft && m_dir[p].left == x) {
            Rotate(p, g, storage, false);
            top = x;
        }
        Rotate(g, gg, storage, !parentIsLeft);
        m_dir[top].color = kBlack;
        m_dir[g].color = kRed;
        TouchEntry(top);
        TouchEntry(g);
        break;
    }
    const uint32_t root = m_dir[storage].child;
    if (m_dir[root].color != kBlack) {
        m_dir[root].color = kBlack;
        TouchEntry(root);
    }
}

uint32_t CCompoundFile::CreateStorage(uint32_t parent, std::u16string_view name)
{
    if (!m_writable || parent >= m_dir.size() || FindChild(parent, name) != kNoEntry)
        return kNoEntry;
    const uint32_t entry = NewEntry(name, kTypeStorage);
    if (entry == kNoEntry)
        return kNoEntry;
    InsertChild(parent, entry);
    return Commit() ? entry : kNoEntry;
}

bool CCompoundFile::WriteStream(uint32_t storage, std::u16string_view name, std::string_view data)
{
    if (!m_writable || storage >= m_dir.size())
        return false;
    const bool mini = data.size() < kMiniCutoff;
    std::vector<uint32_t> chain;
    if (!AllocChain(data.size(), chain, mini))
        return false;
    std::vector<Run> runs;
    for (size_t i = 0; i < chain.size(); ++i) {
        if (mini) {
            const uint64_t streamOffset = uint64_t(chain[i]) * kMiniSectorSize;
            runs.push_back({SectorOffset(m_miniChain[streamOffset / m_sectorSize]) + streamOffset % m_sectorSize,
                            i * kMiniSectorSize, kMiniSectorSize});
        } else {
            runs.push_back({SectorOffset(chain[i]), uint64_t(i) * m_sectorSize, m_sectorSize});
        }
    }
    if (!WriteRuns(std::move(runs), data)) {
        Rollback(chain, mini);
        return false;
    }
    uint32_t entry = FindChild(storage, name);
    if (entry == kNoEntry) {
        entry = NewEntry(name, kTypeStream);
        if (entry == kNoEntry) {
            Rollback(chain, mini);
            return false;
        }
        InsertChild(storage, entry);
    } else {
        FreeChain(m_dir[entry].start, EntrySize(m_dir[entry]));
    }
    m_dir[entry].start = chain.empty() ? kEndOfChain : chain.front();
    m_dir[entry].size = data.size();
    TouchEntry(entry);
    return Commit();
}

bool CCompoundFile::WriteHeader()
{
    uint8_t header[kHeaderSize] = {};
    std::memcpy(header, kSignature, sizeof kSignature);
    Put16(header + kOffMinor, kMinorVersion);
    Put16(header + kOffMajor, uint16_t(m_major));
    Put16(header + kOffByteOrder, kByteOrder);
    Put16(header + kOffSectorShift, uint16_t(m_major == 3 ? kShift3 : kShift4));
    Put16(header + kOffMiniShift, kMiniSectorShift);
    Put32(header + kOffDirCount, m_major == 3 ? 0 : uint32_t(m_dirChain.size()));
    Put32(header + kOffFatCount, uint32_t(m_fatSectors.size()));
    Put32(header + kOffFirstDir, m_dirChain.empty() ? kEndOfChain : m_dirChain.front());
    Put32(header + kOffCutoff, kMiniCutoff);
    Put32(header + kOffFirstMiniFat, m_miniFatChain.empty() ? kEndOfChain : m_miniFatChain.front());
    Put32(header + kOffMiniFatCount, uint32_t(m_miniFatChain.size()));
    Put32(header + kOffFirstDifat, m_difatSectors.empty() ? kEndOfChain : m_difatSectors.front());
    Put32(header + kOffDifatCount, uint32_t(m_difatSectors.size()));
    for (uint32_t i = 0; i < kHeaderDifat; ++i)
        Put32(header + kOffDifat + 4 * i, i < m_fatSectors.size() ? m_fatSectors[i] : kFree);
    return WriteAt(0, header, sizeof header);
}

// Writes the changed metadata after the data it describes: FAT, DIFAT, mini FAT,
// directory, then the header. The file is first extended to whole sectors.
bool CCompoundFile::Commit()
{
    const uint64_t length = SectorOffset(m_sectorCount);
    if (m_fileSize < length) {
        if (ftruncate(m_fd, off_t(length)) != 0)
            return false;
        m_fileSize = length;
    }
    std::vector<uint8_t> raw(m_sectorSize);
    const auto writeTable = [&](const std::vector<uint32_t>& table, const std::vector<uint32_t>& sectors,
                                std::set<uint32_t>& dirty) {
        for (uint32_t index : dirty) {
            for (uint32_t k = 0; k < PerSector(); ++k)
                Put32(raw.data() + 4 * k, table[size_t(index) * PerSector() + k]);
            if (!WriteAt(SectorOffset(sectors[index]), raw.data(), raw.size()))
                return false;
        }
        dirty.clear();
        return true;
    };
    if (!writeTable(m_fat, m_fatSectors, m_dirtyFat))
        return false;
    for (size_t d = 0; d < m_difatSectors.size(); ++d) {
        for (uint32_t k = 0; k + 1 < PerSector(); ++k) {
            const size_t index = kHeaderDifat + d * (PerSector() - 1) + k;
            Put32(raw.data() + 4 * k, index < m_fatSectors.size() ? m_fatSectors[index] : kFree);
        }
        Put32(raw.data() + 4 * (PerSector() - 1), d + 1 < m_difatSectors.size() ? m_difatSectors[d + 1] : kEndOfChain);
        if (!WriteAt(SectorOffset(m_difatSectors[d]), raw.data(), raw.size()))
            return false;
    }
    if (!writeTable(m_miniFat, m_miniFatChain, m_dirtyMiniFat))
        return false;
    const uint32_t perDir = m_sectorSize / kEntrySize;
    for (uint32_t index : m_dirtyDir) {
        for (uint32_t k = 0; k < perDir; ++k)
            StoreEntry(m_dir[size_t(index) * perDir + k], raw.data() + k * kEntrySize);
        if (!WriteAt(SectorOffset(m_dirChain[index]), raw.data(), raw.size()))
            return false;
    }
    m_dirtyDir.clear();
    if (!WriteHeader())
        return false;
    m_free.insert(m_free.end(), m_pendingFree.begin(), m_pendingFree.end());
    m_pendingFree.clear();
    m_miniFree.insert(m_miniFree.end(), m_miniPendingFree.begin(), m_miniPendingFree.end());
    m_miniPendingFree.clear();
    return true;
}
