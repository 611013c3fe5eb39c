// The writing half of CCompoundFile: allocation of sectors and mini sectors, the
// red-black tree of a storage's children, stream writes and the ordered metadata commit.
#include "host/store/compoundfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "host/store/compoundformat.h"
#include "host/store/compoundio.h"

using namespace CompoundFormat;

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
    for (const auto& [sector, value] : marks) {
        SetFat(sector, value);
        m_fresh.insert(sector);
    }
}

// A sector for new content; kFree when the file would pass its size limit (room is kept
// for the FAT sector that a new sector may need).
uint32_t CCompoundFile::AllocSector()
{
    uint32_t sector = kFree;
    if (!m_free.empty()) {
        sector = m_free.back();
        m_free.pop_back();
    } else {
        if (uint64_t(m_sectorCount + 2) * m_sectorSize + m_sectorSize > GetCompoundFileIo().sizeLimit) {
            m_atLimit = true;
            return kFree;
        }
        sector = m_sectorCount++;
        GrowFat();
    }
    SetFat(sector, kEndOfChain);
    m_fresh.insert(sector);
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

// Notes a stream's old units; they are marked free once no stored directory refers to
// them any more (ReleasePending).
void CCompoundFile::FreeChain(uint32_t start, uint64_t size)
{
    if (size == 0)
        return;
    const bool mini = size < kMiniCutoff;
    const uint32_t limit = mini ? m_miniCount : m_sectorCount;
    const std::vector<uint32_t>& table = mini ? m_miniFat : m_fat;
    std::vector<uint32_t>& pending = mini ? m_miniPendingFree : m_pendingFree;
    uint32_t id = start;
    for (uint32_t steps = 0; id < limit && id < table.size() && steps < limit; ++steps) {
        const uint32_t next = table[id];
        if (next == kFree)
            break;
        pending.push_back(id);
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

// Writes the dirty FAT, DIFAT, mini-FAT and directory sectors that are new to the file
// (fresh) or those it already used (not fresh).
bool CCompoundFile::WriteMetadata(bool fresh)
{
    std::vector<uint8_t> raw(m_sectorSize);
    const auto wanted = [&](uint32_t sector) { return (m_fresh.count(sector) != 0) == fresh; };
    const auto writeTable = [&](const std::vector<uint32_t>& table, const std::vector<uint32_t>& sectors,
                                const std::set<uint32_t>& dirty) {
        for (uint32_t index : dirty) {
            if (!wanted(sectors[index]))
                continue;
            for (uint32_t k = 0; k < PerSector(); ++k)
                Put32(raw.data() + 4 * k, table[size_t(index) * PerSector() + k]);
            if (!WriteAt(SectorOffset(sectors[index]), raw.data(), raw.size()))
                return false;
        }
        return true;
    };
    if (!writeTable(m_fat, m_fatSectors, m_dirtyFat))
        return false;
    for (size_t d = 0; d < m_difatSectors.size(); ++d) {
        if (!wanted(m_difatSectors[d]))
            continue;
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
        if (!wanted(m_dirChain[index]))
            continue;
        for (uint32_t k = 0; k < perDir; ++k)
            StoreEntry(m_dir[size_t(index) * perDir + k], raw.data() + k * kEntrySize);
        if (!WriteAt(SectorOffset(m_dirChain[index]), raw.data(), raw.size()))
            return false;
    }
    return true;
}

// Writes the changed metadata after the data it describes: first the sectors new to the
// file, where a want of space shows before anything stored changes, then the sectors in
// place and the header. The file is first extended to whole sectors.
bool CCompoundFile::Commit()
{
    const uint64_t length = SectorOffset(m_sectorCount);
    if (m_fileSize < length) {
        if (GetCompoundFileIo().ftruncate(m_fd, off_t(length)) != 0)
            return false;
        m_fileSize = length;
    }
    if (!WriteMetadata(true) || !WriteMetadata(false) || !WriteHeader())
        return false;
    m_dirtyFat.clear();
    m_dirtyMiniFat.clear();
    m_dirtyDir.clear();
    m_fresh.clear();
    ReleasePending();
    return true;
}

// Marks the units of replaced streams free, now that the stored directory no longer
// refers to them, and lets them be reused. Their FAT sectors are written now when they
// can be, else with the next commit; until then the file merely keeps them in use.
void CCompoundFile::ReleasePending()
{
    if (m_pendingFree.empty() && m_miniPendingFree.empty())
        return;
    for (uint32_t id : m_pendingFree)
        SetFat(id, kFree);
    for (uint32_t id : m_miniPendingFree)
        SetMiniFat(id, kFree);
    m_free.insert(m_free.end(), m_pendingFree.begin(), m_pendingFree.end());
    m_pendingFree.clear();
    m_miniFree.insert(m_miniFree.end(), m_miniPendingFree.begin(), m_miniPendingFree.end());
    m_miniPendingFree.clear();
    if (WriteMetadata(false)) {
        m_dirtyFat.clear();
        m_dirtyMiniFat.clear();
    }
}
