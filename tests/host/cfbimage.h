// The bytes of a compound file, read and changed through the file format's own layout
// (the header's fields, the FAT sectors the header lists, the directory's chain and its
// 128-byte entries), so that a test can damage a record file where it means to. Written
// from the compound-file format, not from the program's reader.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace cfbimage {

inline constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
// Header fields.
inline constexpr size_t kSectorShift = 0x1E;
inline constexpr size_t kFatSectorCount = 0x2C;
inline constexpr size_t kFirstDirectorySector = 0x30;
inline constexpr size_t kHeaderFatList = 0x4C;
inline constexpr size_t kHeaderFatListLength = 109;
// Directory entries.
inline constexpr size_t kEntrySize = 128;
inline constexpr size_t kEntryStart = 116;
inline constexpr size_t kEntryStreamSize = 120;
// Streams below this size lie in the mini stream.
inline constexpr uint32_t kMiniStreamCutoff = 4096;

class CFileImage {
public:
    explicit CFileImage(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        m_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    void Save(const std::string& path) const { std::ofstream(path, std::ios::binary | std::ios::trunc) << m_bytes; }
    std::string& Bytes() { return m_bytes; }

    uint32_t Get32(size_t at) const
    {
        uint32_t value = 0;
        for (size_t k = 0; k < 4; ++k)
            value |= uint32_t(uint8_t(m_bytes.at(at + k))) << (8 * k);
        return value;
    }
    void Put32(size_t at, uint32_t value)
    {
        for (size_t k = 0; k < 4; ++k)
            m_bytes.at(at + k) = char(uint8_t(value >> (8 * k)));
    }

    uint32_t SectorSize() const { return 1u << (Get32(kSectorShift) & 0xFFFF); }
    size_t SectorOffset(uint32_t sector) const { return (size_t(sector) + 1) * SectorSize(); }
    size_t SectorCount() const { return m_bytes.size() / SectorSize() - 1; }
    // The sectors the FAT covers: those of the FAT sectors the header lists.
    uint32_t FatCovers() const { return Get32(kFatSectorCount) * (SectorSize() / 4); }
    // Where the FAT entry of a sector lies (files of at most 109 FAT sectors).
    size_t FatEntryOffset(uint32_t sector) const
    {
        const uint32_t perSector = SectorSize() / 4;
        return SectorOffset(Get32(kHeaderFatList + 4 * (sector / perSector))) + 4 * (sector % perSector);
    }

    std::vector<uint32_t> DirectoryChain() const
    {
        std::vector<uint32_t> chain;
        for (uint32_t sector = Get32(kFirstDirectorySector); sector != kEndOfChain; sector = Get32(FatEntryOffset(sector)))
            chain.push_back(sector);
        return chain;
    }
    // Where the first byte of a stream of the name lies, in regular sectors.
    size_t StreamOffset(std::u16string_view name) const
    {
        const size_t entry = FindEntry(name);
        if (entry == std::string::npos || Get32(entry + kEntryStreamSize) < kMiniStreamCutoff)
            return std::string::npos;
        return SectorOffset(Get32(entry + kEntryStart));
    }
    // Where the directory entry of the name lies, or npos.
    size_t FindEntry(std::u16string_view name) const
    {
        std::string encoded;
        for (char16_t unit : name) {
            encoded.push_back(char(unit & 0xFF));
            encoded.push_back(char(unit >> 8));
        }
        encoded.append(2, '\0');
        const uint32_t perSector = SectorSize() / kEntrySize;
        for (uint32_t sector : DirectoryChain()) {
            for (uint32_t k = 0; k < perSector; ++k) {
                const size_t at = SectorOffset(sector) + k * kEntrySize;
                if (m_bytes.compare(at, encoded.size(), encoded) == 0)
                    return at;
            }
        }
        return std::string::npos;
    }

private:
    std::string m_bytes;
};

} // namespace cfbimage
