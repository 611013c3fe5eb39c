/*
 * Converts frame bytes to and from spaced hexadecimal text and orders CTimeVal by seconds, then by
 * microseconds. ToHexText and FromHexText use the same separator, so the text of ToHexText parses
 * back to the same bytes.
 */
#include "host/store/recordtext.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr char kSeparator = ' ';

uint8_t DigitValue(char c)
{
    if (c >= 'A' && c <= 'F')
        return uint8_t(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return uint8_t(c - 'a' + 10);
    // Any other character is taken as a decimal digit by plain subtraction.
    return uint8_t(c - '0');
}

} // namespace

ShardBufNode ToHexText(const ShardBufNode& bytes)
{
    ShardBufNode text;
    const uint32_t n = bytes.GetLength();
    // Three characters per byte: the blank and two digits.
    text.Reserve(n * 3);
    const uint8_t* data = bytes.GetData();
    for (uint32_t i = 0; i < n; ++i) {
        const char digits[] = {kSeparator, kHexDigits[data[i] >> 4], kHexDigits[data[i] & 0x0F]};
        text.Append(digits, sizeof digits);
    }
    return text;
}

void FromHexText(ShardBufNode& node, std::string_view text)
{
    node.Clear();
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == kSeparator) {
            ++i;
            continue;
        }
        uint8_t value = 0;
        for (; i < text.size() && text[i] != kSeparator; ++i)
            value = uint8_t(value * 16 + DigitValue(text[i]));
        node.AppendByte(value);
    }
}

bool operator<(const CTimeVal& a, const CTimeVal& b)
{
    return a.m_seconds < b.m_seconds || (a.m_seconds == b.m_seconds && a.m_microseconds < b.m_microseconds);
}

bool operator==(const CTimeVal& a, const CTimeVal& b)
{
    return a.m_seconds == b.m_seconds && a.m_microseconds == b.m_microseconds;
}

bool operator>(const CTimeVal& a, const CTimeVal& b)
{
    return b < a;
}
