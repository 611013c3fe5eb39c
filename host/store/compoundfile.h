// CCompoundFile: the compound-file (structured storage) layer of the record store. It
// writes version-3 files (512-byte sectors, 64-byte mini sectors below 4096 bytes) and
// reads versions 3 and 4, checking every size, count, sector number and chain against the
// file's size, in arithmetic that cannot overflow, so that no stored value makes it read
// beyond the file or reserve more than it holds.
//
// Only what the record store needs: storages and streams below a storage, found by name;
// a stream is written whole (created or replaced) and read in parts. The children of a
// storage form a red-black tree.
//
// Every change is committed so that the file, cut after any single write (a kill) or
// with every write failing from any point on, is the file before the change or after it:
// the header, written last, is the one write that switches from the one to the other.
// Before it, nothing that the file on disk refers to is written: a stream's data goes to
// sectors the file does not use, and a FAT, DIFAT or directory sector whose change the
// file on disk would see is moved to such a sector as a whole, which the header then
// lists in its place. A sector is written where it stands only when what changes in it
// is unused by the file on disk (a free FAT entry, an empty directory entry, a free
// DIFAT slot). The sectors a commit no longer uses are freed after its header, their
// entries written with the next commit (or Sync). Metadata is placed in the lowest free
// sectors, so that the FAT sectors holding its links stay among the 109 that the header
// lists itself and a move rarely reaches the DIFAT chain.
// The data is not brought to the disk before each header (that would cost several times
// a frame's own cost); Sync does so when a run stops and when the file is closed. Between
// two syncs the disk may keep the writes in any order, and sectors freed by one commit
// are reused by the next: after a power failure or a crash of the system the header on
// disk can refer to sectors written over since, or to metadata that never reached the
// disk, so that any part of the file may be lost, not only its newest pages.
//
// A new file is made without a name (O_TMPFILE) and gets its path with its first
// commit, whole and on disk; where the file system cannot make such a file, the path is
// created at once and the first commit is one write.
//
// The open file is held with an open-file-description lock (exclusive for writing,
// shared for reading), so a second holder, in this or another process, is refused.
//
// No lock of its own: one thread at a time (the record store's owner locks).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/store/compoundformat.h"

class CCompoundFile {
public:
    static constexpr uint32_t kNoEntry = 0xFFFFFFFF;

    enum EntryType : uint8_t {
        kTypeEmpty = 0,
        kTypeStorage = 1,
        kTypeStream = 2,
        kTypeRoot = 5,
    };

    CCompoundFile() = default;
    CCompoundFile(const CCompoundFile&) = delete;
    CCompoundFile& operator=(const CCompoundFile&) = delete;
    ~CCompoundFile();

    // Begins a new file with an empty root storage; false when one exists at the path or
    // none can be made in its folder. The file appears at the path with its first commit
    // (CreateStorage, WriteStream); a first commit that fails closes the file and leaves
    // nothing at the path, so a later attempt starts afresh.
    bool Create(const std::string& path);
    // Opens an existing file for reading, or for reading and writing, without waiting on
    // the open; false when it is missing, no regular file (a FIFO, a device, a folder),
    // held by another (then WasHeld), or not a well-formed compound file. For
    // writing, also when the path is a symbolic link or the file is not sound: not whole,
    // a chain that runs through a free sector, shares one with another or does not fit
    // its stream's size, or a tree of children that is no search tree.
    bool Open(const std::string& path, bool writable);
    // Everything the opened file refers to could be read. A file is still opened for
    // reading when its directory or a chain of the mini stream is cut short by a link that
    // cannot be followed, or by the end of the file: what lies before the damage is read.
    bool IsWhole() const { return m_whole; }
    // The last Open failed because another holder has the file open.
    bool WasHeld() const { return m_held; }
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    bool IsWritable() const { return m_writable; }
    // Writes what is left of the last commit (its freed entries) and brings the file's
    // data to the disk.
    bool Sync();

    uint32_t Root() const { return 0; }
    EntryType GetType(uint32_t entry) const;
    uint64_t GetStreamSize(uint32_t entry) const;
    std::u16string_view GetName(uint32_t entry) const;
    // The child of the storage with the name (compared as the format compares), or kNoEntry.
    uint32_t FindChild(uint32_t storage, std::u16string_view name) const;
    // The children of a storage in the order of their names; false for a damaged tree,
    // with the children that could be reached past its damage.
    bool ListChildren(uint32_t storage, std::vector<uint32_t>& children) const;
    // Up to length bytes of a stream from offset; false when the stream's chain or size is
    // damaged.
    bool ReadStream(uint32_t entry, uint64_t offset, uint64_t length, std::string& out) const;

    // A new empty storage below the storage; kNoEntry when it cannot be written.
    uint32_t CreateStorage(uint32_t parent, std::u16string_view name);
    // Creates or replaces the stream below the storage with data, and gives its entry;
    // false when a write failed, the stream then keeps what it held before.
    bool WriteStream(uint32_t storage, std::u16string_view name, std::string_view data,
                     uint32_t* written = nullptr);
    // A write was refused because the file would pass its size limit; it stays so until
    // the file is closed.
    bool AtSizeLimit() const { return m_atLimit; }

private:
    struct DirEntry {
        std::u16string name;
        uint8_t type = kTypeEmpty;
        uint8_t color = 1; // 0 red, 1 black
        uint32_t left = kNoEntry;
        uint32_t right = kNoEntry;
        uint32_t child = kNoEntry;
        uint8_t clsid[16] = {};
        uint32_t state = 0;
        uint8_t times[16] = {};
        uint32_t start = 0;
        uint64_t size = 0;
    };
    struct Run {
        uint64_t fileOffset;
        uint64_t dataOffset;
        uint64_t length;
    };

    uint32_t PerSector() const { return m_sectorSize / 4; }
    uint32_t PerDir() const { return m_sectorSize / CompoundFormat::kEntrySize; }
    uint64_t SectorOffset(uint32_t sector) const { return (uint64_t(sector) + 1) * m_sectorSize; }
    uint64_t EntrySize(const DirEntry& entry) const;

    bool ReadAt(uint64_t offset, void* data, size_t n) const;
    bool WriteAt(uint64_t offset, const void* data, size_t n);
    bool WriteRuns(std::vector<Run> runs, std::string_view data);
    bool Load();
    bool ReadHeader(uint8_t (&header)[512]);
    bool LoadFat(const uint8_t (&header)[512]);
    bool ReadChain(const std::vector<uint32_t>& table, uint32_t start, std::vector<uint32_t>& chain) const;
    bool ReadTable(const std::vector<uint32_t>& sectors, std::vector<uint32_t>& table) const;
    bool IsSound() const;
    bool ClaimStream(const DirEntry& entry, std::vector<bool>& used, std::vector<bool>& miniUsed) const;
    void ParseEntry(const uint8_t* raw, DirEntry& entry) const;
    void StoreEntry(const DirEntry& entry, uint8_t* raw) const;
    void CollectFree();

    // Not referred to by the file on disk: given out since the last header.
    bool IsFresh(uint32_t sector) const { return sector >= m_committedEnd || m_reused.count(sector) != 0; }
    uint32_t AllocSector(bool metadata);
    void GrowFat();
    uint32_t AllocMini();
    void SetFat(uint32_t sector, uint32_t value);
    void SetMiniFat(uint32_t sector, uint32_t value);
    bool AllocChain(uint64_t size, std::vector<uint32_t>& chain, bool mini);
    void Rollback(const std::vector<uint32_t>& chain, bool mini);
    void FreeChain(uint32_t start, uint64_t size);
    void LinkChain(const std::vector<uint32_t>& chain, bool mini);
    uint32_t NewEntry(std::u16string_view name, EntryType type);
    void InsertChild(uint32_t storage, uint32_t entry);
    void SetLink(uint32_t parent, uint32_t storage, uint32_t oldChild, uint32_t newChild);
    void Rotate(uint32_t node, uint32_t parent, uint32_t storage, bool left);
    void TouchEntry(uint32_t entry);
    void TouchDifat(uint32_t index, bool seen);
    bool MoveSeenSectors();
    uint32_t MoveSector(uint32_t old, uint32_t fatValue);
    bool Commit();
    bool Extend();
    bool WriteSectors(bool all, bool withHeader);
    void Committed();
    void WriteHeaderImage(uint8_t* header) const;

    int m_fd = -1;
    bool m_writable = false;
    bool m_held = false;
    bool m_whole = true;
    uint32_t m_major = 3;
    uint32_t m_sectorSize = 512;
    uint32_t m_sectorCount = 0; // sectors the file holds or has allocated
    uint32_t m_miniCount = 0;   // mini sectors in the mini stream
    std::vector<uint32_t> m_fat;
    std::vector<uint32_t> m_fatSectors;
    std::vector<uint32_t> m_difatSectors;
    std::vector<uint32_t> m_dirChain;
    std::vector<DirEntry> m_dir;
    std::vector<uint32_t> m_miniFat;
    std::vector<uint32_t> m_miniFatChain;
    std::vector<uint32_t> m_miniChain; // the sectors of the mini stream
    std::set<uint32_t> m_free;         // lowest first
    std::vector<uint32_t> m_miniFree;
    // Units the file stops using with the next header, free after it.
    std::vector<uint32_t> m_pendingFree;
    std::vector<uint32_t> m_miniPendingFree;
    // Since the last header: the sectors it held then, the free ones given out, and the
    // directory entries made.
    uint32_t m_committedEnd = 0;
    std::set<uint32_t> m_reused;
    std::set<uint32_t> m_newEntries;
    // Changed sectors by index into their table (FAT, DIFAT, mini FAT, directory), and
    // those whose change the file on disk would see, which must move before they are written.
    std::set<uint32_t> m_dirtyFat;
    std::set<uint32_t> m_dirtyDifat;
    std::set<uint32_t> m_dirtyMiniFat;
    std::set<uint32_t> m_dirtyDir;
    std::set<uint32_t> m_seenFat;
    std::set<uint32_t> m_seenDifat;
    std::set<uint32_t> m_seenDir;
    // A file made without a name gets this path at its first commit; a file made at its
    // path (no unnamed files here) is removed again while it has no header.
    std::string m_unpublishedPath;
    std::string m_emptyPath;
    bool m_hasHeader = false;
    uint64_t m_fileSize = 0;
    bool m_atLimit = false;
};
