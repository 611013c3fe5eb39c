// The compound-file format's constants and little-endian field helpers, shared by the
// reading and the writing half of CCompoundFile. No state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace CompoundFormat {

inline constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
inline constexpr uint32_t kFree = 0xFFFFFFFF;
inline constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
inline constexpr uint32_t kFatSector = 0xFFFFFFFD;
inline constexpr uint32_t kDifatSector = 0xFFFFFFFC;
inline constexpr uint32_t kMaxSector = 0xFFFFFFFA;
inline constexpr uint32_t kHeaderSize = 512;
inline constexpr uint32_t kHeaderDifat = 109;
inline constexpr uint32_t kEntrySize = 128;
inline constexpr uint32_t kMiniSectorShift = 6;
inline constexpr uint32_t kMiniSectorSize = 1u << kMiniSectorShift;
inline constexpr uint32_t kMiniCutoff = 4096;
inline constexpr uint32_t kShift3 = 9;
inline constexpr uint32_t kShift4 = 12;
inline constexpr uint16_t kMinorVersion = 0x003E;
inline constexpr uint16_t kByteOrder = 0xFFFE;
inline constexpr uint8_t kRed = 0;
inline constexpr uint8_t kBlack = 1;
inline constexpr size_t kMaxNameUnits = 31;
// A version-3 file ends at 2 GB; a write beyond that is refused like a full disk.
inline constexpr uint64_t kVersion3Limit = 0x7FFFFFFF;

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

inline uint16_t Get16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

inline uint32_t Get32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void Put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

inline void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

inline char16_t Upper(char16_t c)
{
    return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c;
}

// The order of names in a storage's tree: shorter first, then by upper-cased code units.
inline int CompareNames(std::u16string_view a, std::u16string_view b)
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

} // namespace CompoundFormat
