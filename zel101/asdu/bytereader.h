// Bounds-checked reading over a byte span: every ASDU and frame field is taken through it,
// so no decoder reads past the octets it was given.
#pragma once

#include <cstddef>
#include <cstdint>

class ShardBufNode;

namespace Zel101 {

// Octets of a little-endian field of configured length n: 0 or less counts as 1, above 4 as 4.
int FieldWidth(int n);

class CByteReader {
public:
    CByteReader(const uint8_t* data, size_t size) : m_data(data), m_size(data != nullptr ? size : 0) {}
    explicit CByteReader(const ShardBufNode& bytes);

    size_t Position() const { return m_pos; }
    size_t Remaining() const { return m_size - m_pos; }
    bool Has(size_t n) const { return Remaining() >= n; }

    // Each read takes its octets only when all of them are present; otherwise it returns
    // false and changes neither the value nor the position.
    bool ReadByte(uint8_t& value);
    bool ReadWord(uint16_t& value);
    bool ReadLong(int32_t& value);
    bool ReadFloat(float& value);
    // Little-endian unsigned field of FieldWidth(n) octets.
    bool ReadField(uint32_t& value, int n);
    // An information object address: read only when at least one octet follows it.
    bool ReadAddress(uint32_t& value, int n);

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

}  // namespace Zel101
