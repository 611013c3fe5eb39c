// Growable byte strings: the heap block SharedBuf and its single owner ShardBufNode.
// Every frame, ASDU and text of the plug-ins is assembled in a ShardBufNode.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

class _AbstSharedBuf {
public:
    virtual void Release() = 0;

protected:
    ~_AbstSharedBuf() = default;
};

// A heap block of `capacity` bytes, `length` of them in use. One hidden byte beyond the
// capacity is kept zero, and every byte past the length is zero, so the content always
// reads as a terminated text.
class SharedBuf final : public _AbstSharedBuf {
public:
    static SharedBuf* Create(uint32_t capacity);
    void Release() override;

    bool Append(const uint8_t* data, uint32_t n);
    bool Insert(uint32_t position, const uint8_t* data, uint32_t n);
    void Erase(uint32_t position, uint32_t n);
    uint8_t& At(uint32_t index);
    void Clear();

    uint8_t* GetData() const { return m_data; }
    uint32_t GetLength() const { return m_length; }
    uint32_t GetCapacity() const { return m_capacity; }

    // Sets the length within the capacity; bytes beyond a shrunk length are zeroed.
    void SetLength(uint32_t n);

private:
    SharedBuf() = default;
    ~SharedBuf();

    uint8_t* m_data = nullptr;
    uint32_t m_length = 0;
    uint32_t m_capacity = 0;
};

class ShardBufNode {
public:
    ShardBufNode() = default;
    explicit ShardBufNode(const char* text);
    ShardBufNode(const ShardBufNode& other);
    virtual ~ShardBufNode();

    void Reserve(uint32_t n);
    uint32_t SetSize(uint32_t n);

    void Insert(uint32_t position, const void* data, uint32_t n);
    void Append(const void* data, uint32_t n);
    void AppendByte(uint8_t byte);
    ShardBufNode& operator+=(const ShardBufNode& other);
    void Assign(const void* data, uint32_t n);
    ShardBufNode& operator=(const ShardBufNode& other);
    void Clear();
    void Erase(uint32_t position, uint32_t n);

    uint8_t& At(uint32_t index);
    uint8_t& operator[](uint32_t index) { return At(index); }
    const uint8_t& GetAt(uint32_t index) const;

    uint32_t GetLength() const;
    uint8_t* GetData() const;
    const char* c_str() const;
    uint32_t GetCapacity() const;

    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    // Sizes are summed in 64 bits; anything beyond the 32-bit range cannot be stored.
    void ReserveWide(uint64_t n);

    SharedBuf* m_buf = nullptr;
};

std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatStringV(const char* format, va_list args);
