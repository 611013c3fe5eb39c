// CArchive: the byte stream of project files, written or read in one direction. Numbers
// are little-endian in their natural width with no padding; a text is a length prefix
// and its code page 936 bytes (a text that code page 936 cannot hold is written in the
// UTF-16 form, which readers of the format accept too). In memory texts are UTF-8.
// Reading past the end or a malformed value throws CArchiveError, the only exception of
// the archive. Threads: the caller's; one archive is used by one thread.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

class CArchiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CArchive {
public:
    // A storing archive, whose bytes Bytes gives.
    CArchive() = default;
    // A loading archive over bytes that outlive it.
    explicit CArchive(std::string_view bytes) : m_loading(true), m_in(bytes) {}

    bool IsStoring() const { return !m_loading; }
    bool IsLoading() const { return m_loading; }
    const std::string& Bytes() const { return m_out; }
    size_t Remaining() const { return m_in.size() - m_pos; }

    template <typename T>
    void Write(T value)
    {
        char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        m_out.append(bytes, sizeof(T));
    }
    template <typename T>
    T Read()
    {
        T value{};
        std::memcpy(&value, Take(sizeof(T)), sizeof(T));
        return value;
    }

    // Code page 936 when it holds the text, else the UTF-16 form.
    void WriteText(std::string_view utf8);
    // Always the UTF-16 form.
    void WriteWideText(std::string_view utf8);
    // Either form; the result is UTF-8.
    std::string ReadText();

    // Throws CArchiveError unless count more bytes are left.
    void Need(uint64_t count) const;

private:
    const char* Take(size_t count);
    void WriteLength(uint32_t length);
    uint32_t ReadLength(bool& wide);

    bool m_loading = false;
    std::string m_out;
    std::string_view m_in;
    size_t m_pos = 0;
};
