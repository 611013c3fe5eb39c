#include "host/store/compoundfile.h"

#include "host/store/compoundformat.h"
#include "host/store/compoundio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

using namespace CompoundFormat;

CCompoundFile::~CCompoundFile()
{
    Close();
}

void CCompoundFile::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // A file made at its path that never got a header is no record file: it goes again.
    if (!m_emptyPath.empty())
        ::unlink(m_emptyPath.c_str());
    m_fd = -1;
    m_writable = false;
    m_whole = true;
    m_major = 3;
    m_sectorSize = 1u << kShift3;
    m_sectorCount = 0;
    m_miniCount = 0;
    m_committedEnd = 0;
    m_fileSize = 0;
    m_atLimit = false;
    m_hasHeader = false;
    m_unpublishedPath.clear();
    m_emptyPath.clear();
    for (auto* table : {&m_fat, &m_fatSectors, &m_difatSectors, &m_dirChain, &m_miniFat, &m_miniFatChain, &m_miniChain,
                        &m_miniFree, &m_pendingFree, &m_miniPendingFree})
        table->clear();
    m_dir.clear();
    for (auto* set : {&m_free, &m_reused, &m_newEntries, &m_dirtyFat, &m_dirtyDifat, &m_dirtyMiniFat, &m_dirtyDir,
                      &m_seenFat, &m_seenDifat, &m_seenDir})
        set->clear();
}

bool CCompoundFile::Create(const std::string& path)
{
    Close();
    m_held = false;
    // A link at the path takes it too, wherever it points.
    struct stat info = {};
    if (::lstat(path.c_str(), &info) == 0) {
        errno = EEXIST;
        return false;
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    m_fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
    if (m_fd >= 0) {
        m_unpublishedPath = path;
    } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (m_fd >= 0)
            m_emptyPath = path;
    }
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
    if (root == kNoEntry) {
        Close();
        return false;
    }
    m_dir[root].start = kEndOfChain;
    return true;
}

bool CCompoundFile::Open(const std::string& path, bool writable)
{
    Close();
    m_held = false;
    // A file is written only where it stands, never through a link. The open does not
    // wait: a FIFO or a device would block it until something else opened or answered.
    m_fd = ::open(path.c_str(), (writable ? O_RDWR | O_NOFOLLOW : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    struct stat info = {};
    if (fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        Close();
        return false;
    }
    struct flock lock = {};
    lock.l_type = writable ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(m_fd, F_OFD_SETLK, &lock) != 0) {
        m_held = errno == EAGAIN || errno == EACCES;
        Close();
        return false;
    }
    m_fileSize = uint64_t(info.st_size);
    m_writable = writable;
    // Only a sound file is written: a change would rest on the part that could not be
    // read, or take sectors that what is there still uses.
    if (!Load() || (writable && !IsSound())) {
        Close();
        return false;
    }
    m_hasHeader = true;
    m_committedEnd = m_sectorCount;
    if (writable)
        CollectFree();
    return true;
}

bool CCompoundFile::Sync()
{
    if (m_fd < 0 || !m_writable)
        return m_fd >= 0;
    // The entries freed by the last commit go with it, unless a commit is to come.
    return (!m_hasHeader || WriteSectors(false, false)) && GetCompoundFileIo().fdatasync(m_fd) == 0;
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
        const ssize_t put = GetCompoundFileIo().pwrite(m_fd, bytes, n, off_t(offset));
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

// The chain from start through table, up to its end or to the first link it cannot
// follow: one to a sector outside the file or back into the chain, or the link of a
// sector past the table (that sector, within the file, is the chain's last). False when
// the chain is cut short so.
bool CCompoundFile::ReadChain(const std::vector<uint32_t>& table, uint32_t start, std::vector<uint32_t>& chain) const
{
    chain.clear();
    std::vector<bool> seen(table.size(), false);
    uint32_t sector = start;
    while (sector != kEndOfChain) {
        if (sector >= m_sectorCount || (sector < table.size() && seen[sector]))
            return false;
        chain.push_back(sector);
        if (sector >= table.size())
            return false;
        seen[sector] = true;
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

// Reads the header, the FAT, the directory and the mini stream's tables. The directory
// and the mini stream's chains are read up to the first link that cannot be followed and
// the mini stream up to what its chain holds; the file is then not whole, and what lies
// past the damage is not read.
bool CCompoundFile::Load()
{
    uint8_t header[kHeaderSize];
    if (!ReadHeader(header) || !LoadFat(header))
        return false;
    m_whole = ReadChain(m_fat, Get32(header + kOffFirstDir), m_dirChain);
    std::vector<uint8_t> raw(m_sectorSize);
    m_dir.reserve(m_dirChain.size() * PerDir());
    for (size_t i = 0; i < m_dirChain.size(); ++i) {
        // The last sector of a file may be cut short: the directory ends before it.
        if (!ReadAt(SectorOffset(m_dirChain[i]), raw.data(), raw.size())) {
            m_dirChain.resize(i);
            m_whole = false;
            break;
        }
        m_dir.resize(m_dir.size() + PerDir());
        for (uint32_t k = 0; k < PerDir(); ++k)
            ParseEntry(raw.data() + k * kEntrySize, m_dir[i * PerDir() + k]);
    }
    if (m_dir.empty() || m_dir[0].type != kTypeRoot)
        return false;
    const uint32_t firstMiniFat = Get32(header + kOffFirstMiniFat);
    if (firstMiniFat != kEndOfChain && firstMiniFat != kFree) {
        m_whole = ReadChain(m_fat, firstMiniFat, m_miniFatChain) && m_whole;
        if (!ReadTable(m_miniFatChain, m_miniFat))
            return false;
    }
    uint64_t miniSize = EntrySize(m_dir[0]);
    if (miniSize > 0)
        m_whole = ReadChain(m_fat, m_dir[0].start, m_miniChain) && m_whole;
    const uint64_t held = uint64_t(m_miniChain.size()) * m_sectorSize;
    if (miniSize > held) {
        miniSize = held;
        m_whole = false;
    }
    // Mini sectors are numbered in 32 bits like sectors.
    if (miniSize / kMiniSectorSize > kMaxSector) {
        miniSize = uint64_t(kMaxSector) * kMiniSectorSize;
        m_whole = false;
    }
    m_miniCount = uint32_t(miniSize / kMiniSectorSize);
    return true;
}

// Free sectors of a file opened for writing: those the FAT marks free within the file.
void CCompoundFile::CollectFree()
{
    for (uint32_t i = 0; i < m_sectorCount && i < m_fat.size(); ++i) {
        if (m_fat[i] == kFree)
            m_free.insert(m_free.end(), i);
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

std::u16string_view CCompoundFile::GetName(uint32_t entry) const
{
    return entry < m_dir.size() ? std::u16string_view(m_dir[entry].name) : std::u16string_view();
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
    bool whole = true;
    std::vector<bool> seen(m_dir.size(), false);
    // A link out of range, to an empty entry or back into the tree cuts its subtree off.
    const auto reachable = [&](uint32_t node) {
        if (node == kNoEntry)
            return false;
        if (node >= m_dir.size() || seen[node] || m_dir[node].type == kTypeEmpty) {
            whole = false;
            return false;
        }
        return true;
    };
    std::vector<uint32_t> stack;
    uint32_t node = m_dir[storage].child;
    for (;;) {
        while (reachable(node)) {
            seen[node] = true;
            stack.push_back(node);
            node = m_dir[node].left;
        }
        if (stack.empty())
            break;
        node = stack.back();
        stack.pop_back();
        children.push_back(node);
        node = m_dir[node].right;
    }
    return whole;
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
    // Counted without rounding up past 2^64: a size near it must not wrap to a few units.
    const auto unitsFor = [unit](uint64_t bytes) { return bytes / unit + (bytes % unit != 0 ? 1 : 0); };
    if (unitsFor(size) > (mini ? m_miniCount : m_sectorCount))
        return false;
    // Only the links up to the last unit read are followed.
    const uint64_t needed = unitsFor(offset + n);
    std::vector<uint32_t> chain;
    const std::vector<uint32_t>& table = mini ? m_miniFat : m_fat;
    uint32_t unitIndex = m_dir[entry].start;
    for (uint64_t i = 0; i < needed; ++i) {
        if (unitIndex >= (mini ? m_miniCount : m_sectorCount) || unitIndex >= table.size())
            return false;
        chain.push_back(unitIndex);
        unitIndex = table[unitIndex];
    }
    // A chain that comes back into itself is damaged: its data would be read twice.
    std::vector<uint32_t> units(chain);
    std::sort(units.begin(), units.end());
    if (std::adjacent_find(units.begin(), units.end()) != units.end())
        return false;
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
