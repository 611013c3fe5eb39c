/*
 * Converts text through iconv. Each public function keeps one thread_local converter for its
 * direction, so a thread opens its descriptor once and never shares it with another thread.
 * Convert resets the descriptor, converts into a buffer that it doubles as needed, and assigns out
 * only on success.
 */
#include "framework/textcodec.h"

#include <iconv.h>

#include <cerrno>

namespace {

// One conversion descriptor per direction and thread, opened on first use.
class CConverter {
public:
    // When iconv_open cannot serve the pair it returns (iconv_t)-1; the object keeps that value
    // and every Convert then returns false.
    CConverter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~CConverter()
    {
        if (m_cd != Invalid())
            iconv_close(m_cd);
    }
    CConverter(const CConverter&) = delete;
    CConverter& operator=(const CConverter&) = delete;

    bool Convert(std::string_view in, std::string& out)
    {
        if (m_cd == Invalid())
            return false;
        // Clears any shift state that an earlier failed call on this thread's descriptor left
        // behind.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        // Starting room is twice the input plus 16 bytes, so 10 input bytes get 36. Empty input
        // skips the loop and yields an empty out with true.
        std::string result(in.size() * 2 + 16, '\0');
        char* source = const_cast<char*>(in.data());
        size_t sourceLeft = in.size();
        size_t used = 0;
        while (sourceLeft > 0) {
            char* target = result.data() + used;
            size_t targetLeft = result.size() - used;
            const size_t done = iconv(m_cd, &source, &sourceLeft, &target, &targetLeft);
            // Counts the bytes written so far, also after an E2BIG stop, so the next pass writes
            // after them.
            used = result.size() - targetLeft;
            if (done != size_t(-1))
                break;
            if (errno != E2BIG)
                return false; // EILSEQ: not convertible; EINVAL: cut off inside a sequence
            // source and sourceLeft already point past the converted input, so the loop resumes
            // where iconv stopped.
            result.resize(result.size() * 2);
        }
        result.resize(used);
        out = std::move(result);
        return true;
    }

private:
    static iconv_t Invalid() { return reinterpret_cast<iconv_t>(-1); }

    iconv_t m_cd;
};

} // namespace

bool Utf8ToCp936(std::string_view utf8, std::string& out)
{
    thread_local CConverter converter("CP936", "UTF-8");
    return converter.Convert(utf8, out);
}

bool Cp936ToUtf8(std::string_view cp936, std::string& out)
{
    thread_local CConverter converter("UTF-8", "CP936");
    return converter.Convert(cp936, out);
}

bool Utf8ToUtf16Le(std::string_view utf8, std::string& out)
{
    thread_local CConverter converter("UTF-16LE", "UTF-8");
    return converter.Convert(utf8, out);
}

bool Utf16LeToUtf8(std::string_view utf16le, std::string& out)
{
    thread_local CConverter converter("UTF-8", "UTF-16LE");
    return converter.Convert(utf16le, out);
}
