// CCompoundFile: the compound-file (structured storage) layer of the record store. It
// writes version-3 files (512-byte sectors, 64-byte mini sectors below 4096 bytes) and
// reads versions 3 and 4, checking every chain and length against the file's size, so
// that no stored value makes it read beyond the file or reserve more than it holds.
//
// Only what the record store needs: storages and streams below a storage, found by name;
// a stream is written whole (created or replaced) and read in parts. The children of a
// storage form a red-black tree. A write puts the stream's data into sectors that no
// stored metadata refers to, then the metadata sectors that are new to the file, then the
// changed FAT, mini-FAT and directory sectors in place and the header; the sectors a
// replaced stream held are marked free and reused only after that. A write that fails
// for want of space therefore fails before any sector the file already uses changes, and
// the file on disk stays as it was before or after the write.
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

    // Creates a new file; false when one exists or it cannot be made. A file that could
    // not be made whole is removed again, so a later attempt starts afresh.
    bool Create(const std::string& path);
    // Opens an existing file for reading, or for reading and writing; false when it is
    // missing, held by another, or not a well-formed compound file.
    bool Open(const std::string& path, bool writable);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    bool IsWritable() const { return m_writable; }
    // Writes the file's data to the disk.
    bool Sync();

    uint32_t Root() const { return 0; }
    EntryType GetType(uint32_t entry) const;
    uint64_t GetStreamSize(uint32_t entry) const;
    // The child of the storage with the name (compared as the format compares), or kNoEntry.
    uint32_t FindChild(uint32_t storage, std::u16string_view name) const;
    // The children of a storage in the order of their names; false for a damaged tree.
    bool ListChildren(uint32_t storage, std::vector<uint32_t>& children) const;
    // Up to length bytes of a stream from offset; false when the stream's chain or size is
    // damaged.
    bool ReadStream(uint32_t entry, uint64_t offset, uint64_t length, std::string& out) const;

    // A new empty storage below the storage; kNoEntry when it cannot be written.
    uint32_t CreateStorage(uint32_t parent, std::u16string_view name);
    // Creates or replaces the stream below the storage with data; false when a write
    // failed, the stream then keeps what it held before.
    bool WriteStream(uint32_t storage, std::u16string_view name, std::string_view data);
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
    uint64_t SectorOffset(uint32_t sector) const { return uint64_t(sector + 1) * m_sectorSize; }
    uint64_t EntrySize(const DirEntry& entry) const;

    bool ReadAt(uint64_t offset, void* data, size_t n) const;
    bool WriteAt(uint64_t offset, const void* data, size_t n);
    bool WriteRuns(std::vector<Run> runs, std::string_view data);
    bool Load();
    bool ReadHeader(uint8_t (&header)[512]);
    bool LoadFat(const uint8_t (&header)[512]);
    bool ReadChain(const std::vector<uint32_t>& table, uint32_t start, uint64_t limit, uint32_t maxLength,
                   std::vector<uint32_t>& chain) const;
    bool ReadTable(const std::vector<uint32_t>& sectors, std::vector<uint32_t>& table) const;
    void ParseEntry(const uint8_t* raw, DirEntry& entry) const;
    void StoreEntry(const DirEntry& entry, uint8_t* raw) const;
    void CollectFree();

    uint32_t AllocSector();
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
    bool Commit();
    bool WriteMetadata(bool fresh);
    void ReleasePending();
    bool WriteHeader();

    int m_fd = -1;
    bool m_writable = false;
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
    std::vector<uint32_t> m_free;
    std::vector<uint32_t> m_pendingFree;
    std::vector<uint32_t> m_miniFree;
    std::vector<uint32_t> m_miniPendingFree;
    std::set<uint32_t> m_dirtyFat;     // indexes into m_fatSectors
    std::set<uint32_t> m_dirtyMiniFat; // indexes into m_miniFatChain
    std::set<uint32_t> m_dirtyDir;     // indexes into m_dirChain
    std::set<uint32_t> m_fresh;        // sectors given out since the last commit
    uint64_t m_fileSize = 0;
    bool m_atLimit = false;
};
