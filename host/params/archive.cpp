// The project files' byte stream; see archive.h.
#include "host/params/archive.h"

#include "framework/textcodec.h"

namespace {

constexpr uint8_t kLongLength = 0xFF;         // a 16-bit length follows
constexpr uint16_t kWideMarker = 0xFFFE;       // the text is UTF-16; its length follows
constexpr uint16_t kVeryLongLength = 0xFFFF;   // a 32-bit length follows

} // namespace

void CArchive::Need(uint64_t count) const
{
    // Comparing in 64 bits means a large count, such as a doubled UTF-16 length, cannot wrap
    // before the check.
    if (count > Remaining())
        throw CArchiveError("read past the end of the archive");
}

const char* CArchive::Take(size_t count)
{
    // A storing archive has no input to read from.
    if (!m_loading)
        throw CArchiveError("read from a storing archive");
    Need(count);
    const char* at = m_in.data() + m_pos;
    m_pos += count;
    return at;
}

void CArchive::WriteLength(uint32_t length)
{
    // Example: 200 is the single byte 200; 300 is 0xFF followed by 300 in two bytes; 70000 is
    // 0xFF, 0xFFFF and then four bytes. The values 0xFF and 0xFFFE upward take the longer forms
    // because they serve as escapes.
    if (length < kLongLength) {
        Write<uint8_t>(uint8_t(length));
    } else if (length < kWideMarker) {
        Write<uint8_t>(kLongLength);
        Write<uint16_t>(uint16_t(length));
    } else {
        Write<uint8_t>(kLongLength);
        Write<uint16_t>(kVeryLongLength);
        Write<uint32_t>(length);
    }
}

void CArchive::WriteText(std::string_view utf8)
{
    std::string narrow;
    // A text that code page 936 cannot hold falls back to the UTF-16 form.
    if (!Utf8ToCp936(utf8, narrow)) {
        WriteWideText(utf8);
        return;
    }
    WriteLength(uint32_t(narrow.size()));
    m_out += narrow;
}

void CArchive::WriteWideText(std::string_view utf8)
{
    std::string wide;
    Utf8ToUtf16Le(utf8, wide);
    Write<uint8_t>(kLongLength);
    Write<uint16_t>(kWideMarker);
    // The length counts UTF-16 units, which is half the byte count.
    WriteLength(uint32_t(wide.size() / 2));
    m_out += wide;
}

uint32_t CArchive::ReadLength(bool& wide)
{
    const uint8_t first = Read<uint8_t>();
    if (first != kLongLength)
        return first;
    const uint16_t second = Read<uint16_t>();
    // The marker is followed by a length of its own, read by the recursive call. A second marker
    // throws, so the recursion goes at most one level deep.
    if (second == kWideMarker) {
        if (wide)
            throw CArchiveError("text marked as UTF-16 twice");
        wide = true;
        return ReadLength(wide);
    }
    if (second != kVeryLongLength)
        return second;
    return Read<uint32_t>();
}

std::string CArchive::ReadText()
{
    bool wide = false;
    const uint32_t length = ReadLength(wide);
    // A wide length counts two-byte units. The product is taken in 64 bits, so Take checks the
    // true byte count.
    const uint64_t bytes = wide ? uint64_t(length) * 2 : length;
    const std::string_view raw(Take(size_t(bytes)), size_t(bytes));
    std::string utf8;
    // Bytes that do not convert make the archive malformed.
    if (!(wide ? Utf16LeToUtf8(raw, utf8) : Cp936ToUtf8(raw, utf8)))
        throw CArchiveError("a text that does not convert");
    return utf8;
}
