// The check of CCompoundFile that a file is sound enough to be written: the writer gives
// out the sectors the FAT marks free and finds a storage's children by name, so a file
// whose chains run through free sectors or share one, or whose trees are no search trees,
// would have what it still holds written over or listed twice.
#include "host/store/compoundfile.h"

#include "host/store/compoundformat.h"

using namespace CompoundFormat;

namespace {

// Marks a unit as used by one chain; false when it lies outside the map or another
// chain uses it already.
bool Claim(std::vector<bool>& used, uint32_t unit)
{
    if (unit >= used.size() || used[unit])
        return false;
    used[unit] = true;
    return true;
}

} // namespace

// The units of a stream's chain through its table: exactly as many as its size needs,
// the last one ending the chain, none used by another chain.
bool CCompoundFile::ClaimStream(const DirEntry& entry, std::vector<bool>& used, std::vector<bool>& miniUsed) const
{
    const uint64_t size = EntrySize(entry);
    if (size == 0)
        return true;
    const bool mini = size < kMiniCutoff;
    const uint64_t unit = mini ? kMiniSectorSize : m_sectorSize;
    const std::vector<uint32_t>& table = mini ? m_miniFat : m_fat;
    std::vector<bool>& map = mini ? miniUsed : used;
    const uint64_t units = size / unit + (size % unit != 0 ? 1 : 0);
    uint32_t id = entry.start;
    // A chain longer than the map fails on a unit claimed twice before the count ends.
    for (uint64_t i = 0; i < units; ++i) {
        if (id >= table.size() || !Claim(map, id))
            return false;
        id = table[id];
    }
    return id == kEndOfChain;
}

bool CCompoundFile::IsSound() const
{
    if (!m_whole)
        return false;
    std::vector<bool> used(m_sectorCount, false);
    std::vector<bool> miniUsed(m_miniCount, false);
    for (uint32_t sector : m_fatSectors) {
        if (!Claim(used, sector) || sector >= m_fat.size() || m_fat[sector] != kFatSector)
            return false;
    }
    for (uint32_t sector : m_difatSectors) {
        if (!Claim(used, sector) || sector >= m_fat.size() || m_fat[sector] != kDifatSector)
            return false;
    }
    // Read whole, these chains end where they should and run through no free sector.
    for (const std::vector<uint32_t>* chain : {&m_dirChain, &m_miniFatChain, &m_miniChain}) {
        for (uint32_t sector : *chain) {
            if (!Claim(used, sector))
                return false;
        }
    }
    // Every storage's tree, from the root: each entry reached once, names in rising order.
    std::vector<bool> reached(m_dir.size(), false);
    reached[Root()] = true;
    std::vector<uint32_t> storages{Root()};
    std::vector<uint32_t> children;
    while (!storages.empty()) {
        const uint32_t storage = storages.back();
        storages.pop_back();
        if (!ListChildren(storage, children))
            return false;
        for (size_t i = 0; i < children.size(); ++i) {
            const DirEntry& entry = m_dir[children[i]];
            if (!Claim(reached, children[i]) ||
                (i > 0 && CompareNames(m_dir[children[i - 1]].name, entry.name) >= 0))
                return false;
            if (entry.type == kTypeStorage)
                storages.push_back(children[i]);
            else if (entry.type != kTypeStream || !ClaimStream(entry, used, miniUsed))
                return false;
        }
    }
    return true;
}
