/*
 * Reads little-endian fields from a byte span. Each read checks Remaining before it consumes, so a
 * short span fails without moving the position.
 */
#include "zel101/asdu/bytereader.h"

#include "Tool/Buffer/sharedbuf.h"

#include <cstring>

namespace Zel101 {

int FieldWidth(int n)
{
    // Clamps the configured length to 1..4: 0 gives 1, 3 gives 3 and 6 gives 4.
    return n < 1 ? 1 : (n > 4 ? 4 : n);
}

CByteReader::CByteReader(const ShardBufNode& bytes) : CByteReader(bytes.GetData(), bytes.GetLength()) {}

bool CByteReader::ReadByte(uint8_t& value)
{
    if (!Has(1))
        return false;
    value = m_data[m_pos++];
    return true;
}

bool CByteReader::ReadWord(uint16_t& value)
{
    uint32_t v = 0;
    if (!ReadField(v, 2))
        return false;
    value = uint16_t(v);
    return true;
}

bool CByteReader::ReadLong(int32_t& value)
{
    uint32_t v = 0;
    if (!ReadField(v, 4))
        return false;
    value = int32_t(v);
    return true;
}

bool CByteReader::ReadFloat(float& value)
{
    uint32_t v = 0;
    if (!ReadField(v, 4))
        return false;
    static_assert(sizeof(float) == sizeof(uint32_t));
    // The four octets are copied bit for bit into the float; the integer value is not converted.
    std::memcpy(&value, &v, sizeof value);
    return true;
}

bool CByteReader::ReadField(uint32_t& value, int n)
{
    const int width = FieldWidth(n);
    if (!Has(size_t(width)))
        return false;
    uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v |= uint32_t(m_data[m_pos + size_t(i)]) << (8 * i);
    m_pos += size_t(width);
    value = v;
    return true;
}

bool CByteReader::ReadAddress(uint32_t& value, int n)
{
    // One octet must follow the address. With a two-octet address and exactly two octets left, the
    // address is not read and the position stays.
    if (!Has(size_t(FieldWidth(n)) + 1))
        return false;
    return ReadField(value, n);
}

}  // namespace Zel101
