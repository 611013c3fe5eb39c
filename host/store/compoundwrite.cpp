// The writing half of CCompoundFile: allocation of sectors and mini sectors, the
// red-black tree of a storage's children, stream writes and the commit that the header
// switches to.
#include "host/store/compoundfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>

#include "host/store/compoundformat.h"
#include "host/store/compoundio.h"

using namespace CompoundFormat;

void CCompoundFile::SetFat(uint32_t sector, uint32_t value)
{
    m_fat[sector] = value;
    const uint32_t index = sector / PerSector();
    m_dirtyFat.insert(index);
    // A link of a sector that the file on disk uses: the file would see it change.
    if (!IsFresh(sector))
        m_seenFat.insert(index);
}

// The mini FAT only ever changes where the file on disk does not look: entries of mini
// sectors given out since the last header, and entries freed after it.
void CCompoundFile::SetMiniFat(uint32_t sector, uint32_t value)
{
    m_miniFat[sector] = value;
    m_dirtyMiniFat.insert(sector / PerSector());
}

// A DIFAT sector changes: seen when the file on disk reads the part that changes (a
// slot it uses, or the link that ends its chain).
void CCompoundFile::TouchDifat(uint32_t index, bool seen)
{
    m_dirtyDifat.insert(index);
    if (seen)
        m_seenDifat.insert(index);
}

// Adds FAT and DIFAT sectors at the end until the FAT covers every sector.
void CCompoundFile::GrowFat()
{
    std::vector<std::pair<uint32_t, uint32_t>> marks;
    std::vector<uint32_t> listed;
    for (;;) {
        const uint64_t difatRoom = kHeaderDifat + uint64_t(m_difatSectors.size()) * (PerSector() - 1);
        if (m_fatSectors.size() > difatRoom) {
            // The chain's last sector gets a link where it had its end.
            if (!m_difatSectors.empty())
                TouchDifat(uint32_t(m_difatSectors.size() - 1), true);
            m_difatSectors.push_back(m_sectorCount);
            TouchDifat(uint32_t(m_difatSectors.size() - 1), false);
            marks.emplace_back(m_sectorCount++, kDifatSector);
        } else if (m_sectorCount > m_fat.size()) {
            listed.push_back(uint32_t(m_fatSectors.size()));
            m_fatSectors.push_back(m_sectorCount);
            marks.emplace_back(m_sectorCount++, kFatSector);
            m_fat.resize(m_fat.size() + PerSector(), kFree);
        } else {
            break;
        }
    }
    // A new FAT sector fills a slot that the file on disk does not use.
    for (uint32_t index : listed) {
        if (index >= kHeaderDifat)
            TouchDifat((index - kHeaderDifat) / (PerSector() - 1), false);
    }
    for (const auto& [sector, value] : marks)
        SetFat(sector, value);
}

// A sector for new content; kFree when the file would pass its size limit (room is kept
// for the FAT sector that a new sector may need). Metadata takes the lowest free sector,
// data the highest, so that the low ones stay for metadata.
uint32_t CCompoundFile::AllocSector(bool metadata)
{
    uint32_t sector = kFree;
    if (!m_free.empty()) {
        const auto taken = metadata ? m_free.begin() : std::prev(m_free.end());
        sector = *taken;
        m_free.erase(taken);
        if (sector < m_committedEnd)
            m_reused.insert(sector);
    } else {
        if (uint64_t(m_sectorCount + 2) * m_sectorSize + m_sectorSize > GetCompoundFileIo().sizeLimit) {
            m_atLimit = true;
            return kFree;
        }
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
            const uint32_t sector = AllocSector(true);
            if (sector == kFree)
                return kFree;
            if (m_miniChain.empty()) {
                m_dir[0].start = sector;
                TouchEntry(0);
            } else {
                SetFat(m_miniChain.back(), sector);
            }
            m_miniChain.push_back(sector);
        }
        while (mini >= m_miniFat.size()) {
            const uint32_t sector = AllocSector(true);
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
        const uint32_t id = mini ? AllocMini() : AllocSector(false);
        if (id == kFree) {
            Rollback(chain, mini);
            return false;
        }
        chain.push_back(id);
    }
    // Free sectors come highest first: in rising order the chain is written in fewer runs.
    if (!mini)
        std::sort(chain.begin(), chain.end());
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
            m_free.insert(id);
        }
    }
}

// Notes a stream's old units; they are marked free once the header no longer refers to
// them (Committed).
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

// An entry changes: the file on disk sees it unless the entry was made since its header.
void CCompoundFile::TouchEntry(uint32_t entry)
{
    m_dirtyDir.insert(entry / PerDir());
    if (m_newEntries.count(entry) == 0)
        m_seenDir.insert(entry / PerDir());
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
        const uint32_t sector = AllocSector(true);
        if (sector == kFree)
            return kNoEntry;
        if (!m_dirChain.empty())
            SetFat(m_dirChain.back(), sector);
        m_dirChain.push_back(sector);
        entry = uint32_t(m_dir.size());
        m_dir.resize(m_dir.size() + PerDir());
        m_dirtyDir.insert(uint32_t(m_dirChain.size() - 1));
    }
    m_newEntries.insert(entry);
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

bool CCompoundFile::WriteStream(uint32_t storage, std::u16string_view name, std::string_view data,
                                uint32_t* written)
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
    if (!Commit())
        return false;
    if (written != nullptr)
        *written = entry;
    return true;
}

void CCompoundFile::WriteHeaderImage(uint8_t* header) const
{
    std::memset(header, 0, kHeaderSize);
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
}

// Gives a new place to a sector whose change the file on disk would see; the old place
// stays as it is until it is freed. Returns the new place, kFree at the size limit.
uint32_t CCompoundFile::MoveSector(uint32_t old, uint32_t fatValue)
{
    const uint32_t moved = AllocSector(true);
    if (moved == kFree)
        return kFree;
    SetFat(moved, fatValue);
    m_pendingFree.push_back(old);
    return moved;
}

// Moves every changed sector that the file on disk would see change to a sector it does
// not use. A moved directory sector changes the FAT link that leads to it, a moved FAT
// sector its DIFAT slot, a moved DIFAT sector the link of the one before it; the first
// of each chain and the first 109 FAT sectors are listed by the header itself.
bool CCompoundFile::MoveSeenSectors()
{
    // Moves the seen sectors of one table that are not fresh yet, each to a sector of its
    // own (a directory sector keeps its link in the chain, a FAT or DIFAT sector its mark),
    // and changes what refers to it. The number moved, -1 at the size limit.
    const auto moveTable = [this](const std::set<uint32_t>& seen, std::vector<uint32_t>& locations,
                                  std::set<uint32_t>& dirty, uint32_t mark, const auto& refer) {
        int moved = 0;
        for (uint32_t index : std::vector<uint32_t>(seen.begin(), seen.end())) {
            const uint32_t old = locations[index];
            if (IsFresh(old))
                continue;
            const uint32_t location = MoveSector(old, mark == kEndOfChain ? m_fat[old] : mark);
            if (location == kFree)
                return -1;
            locations[index] = location;
            dirty.insert(index);
            refer(index, location);
            ++moved;
        }
        return moved;
    };
    for (;;) {
        // Directory sectors in chain order, so that a link to a moved sector is mostly
        // set in a sector that has just moved itself.
        const auto linkDir = [this](uint32_t index, uint32_t at) {
            if (index > 0)
                SetFat(m_dirChain[index - 1], at);
        };
        const auto listFat = [this](uint32_t index, uint32_t) {
            if (index >= kHeaderDifat)
                TouchDifat((index - kHeaderDifat) / (PerSector() - 1), true);
        };
        const auto linkDifat = [this](uint32_t index, uint32_t) {
            if (index > 0)
                TouchDifat(index - 1, true);
        };
        const int dir = moveTable(m_seenDir, m_dirChain, m_dirtyDir, kEndOfChain, linkDir);
        const int fat = moveTable(m_seenFat, m_fatSectors, m_dirtyFat, kFatSector, listFat);
        const int difat = moveTable(m_seenDifat, m_difatSectors, m_dirtyDifat, kDifatSector, linkDifat);
        if (dir < 0 || fat < 0 || difat < 0)
            return false;
        if (dir + fat + difat == 0)
            return true;
    }
}

// Extends the file to whole sectors, so that every sector given out lies within it.
bool CCompoundFile::Extend()
{
    const uint64_t length = SectorOffset(m_sectorCount);
    if (m_fileSize >= length)
        return true;
    if (GetCompoundFileIo().ftruncate(m_fd, off_t(length)) != 0)
        return false;
    m_fileSize = length;
    return true;
}

// Writes changed sectors where they stand now, neighbours in one call: in a commit all of
// them (after the moves none is seen by the file on disk), with the header in front for
// a new file; else the FAT and mini-FAT sectors whose changes the file on disk does not
// see (freed entries, entries of sectors given out since), which leaves out the FAT
// sectors of a commit that failed before they moved.
bool CCompoundFile::WriteSectors(bool all, bool withHeader)
{
    std::map<uint64_t, std::vector<uint8_t>> pieces;
    const auto piece = [&](uint32_t sector) -> uint8_t* {
        std::vector<uint8_t>& raw = pieces[SectorOffset(sector)];
        raw.resize(m_sectorSize);
        return raw.data();
    };
    const auto unseen = [&](uint32_t index) { return m_seenFat.count(index) == 0 || IsFresh(m_fatSectors[index]); };
    const auto table = [&](const std::vector<uint32_t>& values, const std::vector<uint32_t>& sectors,
                           const std::set<uint32_t>& dirty, bool fat) {
        for (uint32_t index : dirty) {
            if (!all && fat && !unseen(index))
                continue;
            uint8_t* raw = piece(sectors[index]);
            for (uint32_t k = 0; k < PerSector(); ++k)
                Put32(raw + 4 * k, values[size_t(index) * PerSector() + k]);
        }
    };
    table(m_fat, m_fatSectors, m_dirtyFat, true);
    table(m_miniFat, m_miniFatChain, m_dirtyMiniFat, false);
    if (all) {
        for (uint32_t index : m_dirtyDifat) {
            uint8_t* raw = piece(m_difatSectors[index]);
            for (uint32_t k = 0; k + 1 < PerSector(); ++k) {
                const size_t listed = kHeaderDifat + size_t(index) * (PerSector() - 1) + k;
                Put32(raw + 4 * k, listed < m_fatSectors.size() ? m_fatSectors[listed] : kFree);
            }
            Put32(raw + 4 * (PerSector() - 1),
                  index + 1 < m_difatSectors.size() ? m_difatSectors[index + 1] : kEndOfChain);
        }
        for (uint32_t index : m_dirtyDir) {
            uint8_t* raw = piece(m_dirChain[index]);
            for (uint32_t k = 0; k < PerDir(); ++k)
                StoreEntry(m_dir[size_t(index) * PerDir() + k], raw + k * kEntrySize);
        }
    }
    if (withHeader) {
        std::vector<uint8_t>& raw = pieces[0];
        raw.resize(kHeaderSize);
        WriteHeaderImage(raw.data());
    }
    std::vector<uint8_t> run;
    for (auto it = pieces.begin(); it != pieces.end();) {
        const uint64_t offset = it->first;
        run.clear();
        while (it != pieces.end() && it->first == offset + run.size()) {
            run.insert(run.end(), it->second.begin(), it->second.end());
            ++it;
        }
        if (!WriteAt(offset, run.data(), run.size()))
            return false;
    }
    for (auto it = m_dirtyFat.begin(); it != m_dirtyFat.end();)
        it = all || unseen(*it) ? m_dirtyFat.erase(it) : std::next(it);
    m_dirtyMiniFat.clear();
    if (all) {
        m_dirtyDifat.clear();
        m_dirtyDir.clear();
    }
    return true;
}

// Writes the changes: the data is already in sectors the file on disk does not use; the
// seen sectors move to such sectors too, every changed sector is written, and the header
// switches to the new state. A new file is brought to the disk and gets its name only
// now, whole; one whose first commit fails is closed and leaves nothing.
bool CCompoundFile::Commit()
{
    const bool first = !m_hasHeader;
    const CompoundFileIo& io = GetCompoundFileIo();
    bool done = MoveSeenSectors();
    // A DIFAT sector written where it stands lists a new FAT sector that a reader of the
    // file on disk reads too: the file covers it before.
    bool extended = false;
    for (uint32_t index : m_dirtyDifat)
        extended = extended || !IsFresh(m_difatSectors[index]);
    done = done && (!extended || Extend()) && WriteSectors(true, first) && Extend();
    if (done && !first) {
        uint8_t header[kHeaderSize];
        WriteHeaderImage(header);
        done = WriteAt(0, header, sizeof header);
    }
    if (done && !m_unpublishedPath.empty()) {
        done = io.fdatasync(m_fd) == 0 && io.publish(m_fd, m_unpublishedPath.c_str()) == 0;
        if (done)
            m_unpublishedPath.clear();
    }
    if (!done) {
        if (first)
            Close();
        return false;
    }
    m_hasHeader = true;
    m_emptyPath.clear();
    Committed();
    return true;
}

// After a header: the file on disk is the one in memory. The units the commit dropped
// are free now and may be reused; their FAT and mini-FAT entries, which the file on
// disk no longer uses, are written with the next commit or Sync.
void CCompoundFile::Committed()
{
    m_committedEnd = m_sectorCount;
    for (auto* set : {&m_reused, &m_newEntries, &m_dirtyDifat, &m_dirtyDir, &m_seenFat, &m_seenDifat, &m_seenDir})
        set->clear();
    for (uint32_t id : m_pendingFree) {
        m_fat[id] = kFree;
        m_dirtyFat.insert(id / PerSector());
        m_free.insert(id);
    }
    for (uint32_t id : m_miniPendingFree) {
        m_miniFat[id] = kFree;
        m_dirtyMiniFat.insert(id / PerSector());
        m_miniFree.push_back(id);
    }
    m_pendingFree.clear();
    m_miniPendingFree.clear();
}
