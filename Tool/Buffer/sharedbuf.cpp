/*
 * Implements growable byte strings. SharedBuf is one calloc'd block with a zero byte past its
 * capacity, and ShardBufNode owns at most one such block through m_buf. A block never grows in
 * place: ReserveWide creates a larger block, appends the old content and releases the old block.
 * Any pointer from GetData or c_str is therefore stale after a call that grows the node. Erase,
 * Clear and SetLength keep every byte past the length zero. FormatStringV renders printf text into
 * a std::string, which Format then stores.
 */
#include "Tool/Buffer/sharedbuf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

constexpr uint64_t kMaxCapacity = UINT32_MAX - 1;  // one hidden byte must still fit

// The range is inclusive, so a source at block + capacity, the hidden byte, also counts as inside.
bool Overlaps(const void* data, const uint8_t* block, uint32_t capacity)
{
    auto p = static_cast<const uint8_t*>(data);
    return block != nullptr && p >= block && p <= block + capacity;
}

}  // namespace

SharedBuf* SharedBuf::Create(uint32_t capacity)
{
    SharedBuf* buf = new (std::nothrow) SharedBuf;
    if (buf == nullptr)
        return nullptr;
    // Widened to 64 bits so capacity + 1 cannot wrap; calloc zeroes the block, so a new one reads
    // as empty text.
    buf->m_data = static_cast<uint8_t*>(std::calloc(uint64_t(capacity) + 1, 1));
    if (buf->m_data == nullptr) {
        delete buf;
        return nullptr;
    }
    buf->m_capacity = capacity;
    return buf;
}

SharedBuf::~SharedBuf()
{
    std::free(m_data);
}

void SharedBuf::Release()
{
    delete this;
}

bool SharedBuf::Append(const uint8_t* data, uint32_t n)
{
    // Written as a subtraction so length + n cannot wrap. With capacity 10 and length 8, n = 3
    // fails because 2 < 3.
    if (m_capacity - m_length < n)
        return false;
    std::memmove(m_data + m_length, data, n);
    m_length += n;
    return true;
}

bool SharedBuf::Insert(uint32_t position, const uint8_t* data, uint32_t n)
{
    if (position > m_length)
        throw std::out_of_range("Insert Exception Position");
    // Running out of capacity returns false and changes nothing; ShardBufNode turns that into an
    // exception.
    if (uint64_t(m_length) + n > m_capacity)
        return false;
    if (data == nullptr || n == 0)
        return true;
    // The tail shifts right first. With length 5, position 2 and n 3, bytes 2..4 move to 5..7, and
    // the new bytes fill 2..4.
    std::memmove(m_data + position + n, m_data + position, m_length - position);
    std::memcpy(m_data + position, data, n);
    m_length += n;
    return true;
}

void SharedBuf::Erase(uint32_t position, uint32_t n)
{
    if (position >= m_length)
        return;
    // n is clipped to the bytes that remain after position.
    if (n > m_length - position)
        n = m_length - position;
    std::memmove(m_data + position, m_data + position + n, m_length - position - n);
    m_length -= n;
    // Zeroes the n bytes vacated at the old end, keeping the tail zero.
    std::memset(m_data + m_length, 0, n);
}

uint8_t& SharedBuf::At(uint32_t index)
{
    if (index >= m_length)
        throw std::out_of_range("Exception Range");
    return m_data[index];
}

void SharedBuf::Clear()
{
    std::memset(m_data, 0, m_capacity);
    m_length = 0;
}

void SharedBuf::SetLength(uint32_t n)
{
    // Growing needs no zeroing, since bytes past the length are already zero. The caller must keep
    // n within the capacity.
    if (n < m_length)
        std::memset(m_data + n, 0, m_length - n);
    m_length = n;
}

ShardBufNode::ShardBufNode(const char* text)
{
    // Makes a block exist even for a null or empty text, so GetData and c_str are non-null.
    Reserve(1);
    if (text != nullptr)
        Assign(text, uint32_t(std::strlen(text)));
}

ShardBufNode::ShardBufNode(const ShardBufNode& other)
{
    Reserve(1);
    Insert(0, other.GetData(), other.GetLength());
}

ShardBufNode::~ShardBufNode()
{
    if (m_buf != nullptr)
        m_buf->Release();
}

void ShardBufNode::Reserve(uint32_t n)
{
    ReserveWide(n);
}

void ShardBufNode::ReserveWide(uint64_t n)
{
    // A block that is already large enough stays, so pointers into it remain valid.
    if (m_buf != nullptr && m_buf->GetCapacity() >= n)
        return;
    // Grows by a third plus 10: a request of 30 gives capacity 50.
    const uint64_t capacity = n + n / 3 + 10;
    SharedBuf* grown = capacity <= kMaxCapacity ? SharedBuf::Create(uint32_t(capacity)) : nullptr;
    if (grown == nullptr)
        throw std::runtime_error("Memory alloc failed");
    if (m_buf != nullptr) {
        // The new capacity exceeds the old one, so this Append always fits.
        grown->Append(m_buf->GetData(), m_buf->GetLength());
        m_buf->Release();
    }
    m_buf = grown;
}

uint32_t ShardBufNode::SetSize(uint32_t n)
{
    const uint32_t previous = GetLength();
    if (m_buf == nullptr || n > m_buf->GetCapacity()) {
        // Asks for n + 10, which ReserveWide grows further: n = 100 gives capacity 156.
        ReserveWide(uint64_t(n) + 10);
        if (m_buf->GetCapacity() < n)
            throw std::runtime_error("SetSize");
    }
    m_buf->SetLength(n);
    return previous;
}

void ShardBufNode::Insert(uint32_t position, const void* data, uint32_t n)
{
    if (data == nullptr || n == 0)
        return;
    // A source inside this node would move or vanish when the block grows: copy it first.
    std::vector<uint8_t> copy;
    if (m_buf != nullptr && Overlaps(data, m_buf->GetData(), m_buf->GetCapacity())) {
        auto p = static_cast<const uint8_t*>(data);
        copy.assign(p, p + n);
        data = copy.data();
    }
    // Summed in 64 bits, so a total beyond the 32-bit range throws instead of wrapping. A position
    // past the length still throws out_of_range from SharedBuf::Insert.
    ReserveWide(uint64_t(GetLength()) + n + 10);
    if (!m_buf->Insert(position, static_cast<const uint8_t*>(data), n))
        throw std::runtime_error("insert");
}

void ShardBufNode::Append(const void* data, uint32_t n)
{
    Insert(GetLength(), data, n);
}

void ShardBufNode::AppendByte(uint8_t byte)
{
    Append(&byte, 1);
}

ShardBufNode& ShardBufNode::operator+=(const ShardBufNode& other)
{
    Append(other.GetData(), other.GetLength());
    return *this;
}

void ShardBufNode::Assign(const void* data, uint32_t n)
{
    std::vector<uint8_t> copy;
    // The overlap check must come before Clear, which zeroes the block and would wipe a source
    // inside it.
    if (m_buf != nullptr && data != nullptr && Overlaps(data, m_buf->GetData(), m_buf->GetCapacity())) {
        auto p = static_cast<const uint8_t*>(data);
        copy.assign(p, p + n);
        data = copy.data();
    }
    Clear();
    Append(data, n);
}

ShardBufNode& ShardBufNode::operator=(const ShardBufNode& other)
{
    if (this != &other)
        Assign(other.GetData(), other.GetLength());
    return *this;
}

void ShardBufNode::Clear()
{
    if (m_buf != nullptr)
        m_buf->Clear();
}

void ShardBufNode::Erase(uint32_t position, uint32_t n)
{
    if (m_buf != nullptr)
        m_buf->Erase(position, n);
}

uint8_t& ShardBufNode::At(uint32_t index)
{
    // An index past the end grows the length to index + 1 with zero bytes. With length 3, At(6)
    // gives length 7, bytes 3..6 zero.
    if (index >= GetLength())
        SetSize(index + 1);
    return m_buf->At(index);
}

const uint8_t& ShardBufNode::GetAt(uint32_t index) const
{
    // Unlike At this never grows; an index at or past the length throws from SharedBuf::At.
    if (m_buf == nullptr)
        throw std::out_of_range("Exception Range");
    return m_buf->At(index);
}

uint32_t ShardBufNode::GetLength() const
{
    return m_buf != nullptr ? m_buf->GetLength() : 0;
}

uint8_t* ShardBufNode::GetData() const
{
    return m_buf != nullptr ? m_buf->GetData() : nullptr;
}

const char* ShardBufNode::c_str() const
{
    // Null for a node that never got a block, such as a default-constructed one.
    return reinterpret_cast<const char*>(GetData());
}

uint32_t ShardBufNode::GetCapacity() const
{
    return m_buf != nullptr ? m_buf->GetCapacity() : 0;
}

void ShardBufNode::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = FormatStringV(format, args);
    va_end(args);
    // The text is rendered before Clear, so an argument that points into this node's own content
    // is still intact while it is read.
    Clear();
    Append(text.data(), uint32_t(text.size()));
}

std::string FormatStringV(const char* format, va_list args)
{
    // Most texts fit the buffer on the stack; a longer one is formatted again at its size.
    char buffer[256];
    va_list attempt;
    va_copy(attempt, args);
    // vsnprintf returns the full length needed, not the length written: 300 means only 255
    // characters landed in buffer.
    const int needed = std::vsnprintf(buffer, sizeof buffer, format, attempt);
    va_end(attempt);
    if (needed < 0)
        return std::string();
    if (size_t(needed) < sizeof buffer)
        return std::string(buffer, size_t(needed));
    std::string text(size_t(needed), '\0');
    va_copy(attempt, args);
    // size + 1 lets the terminator go into the string's own trailing slot. A fresh va_copy is
    // needed because the first pass consumed its copy.
    std::vsnprintf(text.data(), text.size() + 1, format, attempt);
    va_end(attempt);
    return text;
}

std::string FormatString(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatStringV(format, args);
    va_end(args);
    return text;
}
