/*
 * Implements a small printf for the common conversions. FormatPlain walks the format once, copying
 * literal runs and rendering %d %i %u %x %X %c %s and %% through CBoundedText, which refuses
 * everything from the first piece that does not fit. An unsupported spec, a null string or an
 * overflow makes FormatPlain return -1. FormatTextV then gives the same format to vsnprintf from a
 * fresh copy of the arguments.
 */
#include "Tool/Buffer/textformat.h"

#include <cstdio>
#include <cstring>

namespace {

// Output bounded to size - 1 characters and the terminator; remembers whether all fitted.
class CBoundedText {
public:
    // m_end is the last byte, kept for the terminator; this needs size of at least 1, which
    // FormatPlain checks.
    CBoundedText(char* out, size_t size) : m_start(out), m_cursor(out), m_end(out + size - 1) {}

    void Put(const char* text, size_t n)
    {
        if (Reserve(n)) {
            std::memcpy(m_cursor, text, n);
            m_cursor += n;
        }
    }
    void Fill(char c, size_t n)
    {
        if (Reserve(n)) {
            std::memset(m_cursor, c, n);
            m_cursor += n;
        }
    }
    // The length written, or -1 when something did not fit.
    int Finish()
    {
        if (!m_fits)
            return -1;
        *m_cursor = '\0';
        return int(m_cursor - m_start);
    }

private:
    bool Reserve(size_t n)
    {
        // Once a piece fails, every later piece is refused too, and Finish then writes no
        // terminator.
        m_fits = m_fits && size_t(m_end - m_cursor) >= n;
        return m_fits;
    }

    char* m_start;
    char* m_cursor;
    char* m_end;
    bool m_fits = true;
};

// Digits of value in base 10 or 16 written backwards from the end of the array; returns
// the first.
char* WriteDigits(unsigned long value, unsigned base, bool upper, char* end)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char* p = end;
    // A do-while, so zero still yields one digit. 42 in base 16 writes 'A' then '2' and returns a
    // pointer to "2A".
    do {
        *--p = digits[value % base];
        value /= base;
    } while (value != 0);
    return p;
}

// A number padded to the width: zeros go between the sign and the digits, spaces before both.
void PutNumber(CBoundedText& text, bool negative, const char* digits, size_t length, size_t width, bool zero)
{
    const size_t size = length + (negative ? 1 : 0);
    // With -42 and width 6, size is 3 and padding 3. This gives "   -42" without the zero flag and
    // "-00042" with it.
    const size_t padding = width > size ? width - size : 0;
    if (!zero)
        text.Fill(' ', padding);
    if (negative)
        text.Put("-", 1);
    if (zero)
        text.Fill('0', padding);
    text.Put(digits, length);
}

}  // namespace

int FormatPlain(char* out, size_t size, const char* format, va_list args)
{
    if (out == nullptr || size == 0 || format == nullptr)
        return -1;
    CBoundedText text(out, size);
    const char* f = format;
    for (;;) {
        const char* percent = std::strchr(f, '%');
        if (percent == nullptr) {
            text.Put(f, std::strlen(f));
            return text.Finish();
        }
        text.Put(f, size_t(percent - f));
        f = percent + 1;
        if (*f == '%') {
            text.Put("%", 1);
            ++f;
            continue;
        }
        bool zero = false;
        // Any run of leading zeros counts as the flag, and the digits after it are the width.
        while (*f == '0') {
            zero = true;
            ++f;
        }
        size_t width = 0;
        while (*f >= '0' && *f <= '9') {
            width = width * 10 + size_t(*f - '0');
            // A width beyond 4096 returns -1, leaving the text to vsnprintf.
            if (width > 4096)
                return -1;
            ++f;
        }
        bool isLong = false;
        if (*f == 'l') {
            isLong = true;
            ++f;
        }
        char digits[32];
        char* const end = digits + sizeof digits;
        switch (*f++) {
        case 'd':
        case 'i': {
            const long value = isLong ? va_arg(args, long) : long(va_arg(args, int));
            // Negated in unsigned arithmetic so the most negative long still has a magnitude.
            const unsigned long magnitude = value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
            const char* first = WriteDigits(magnitude, 10, false, end);
            PutNumber(text, value < 0, first, size_t(end - first), width, zero);
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            // Read back from f[-1] because the switch has already advanced past the letter.
            const char conversion = f[-1];
            const unsigned long value = isLong ? va_arg(args, unsigned long) : static_cast<unsigned long>(va_arg(args, unsigned));
            const char* first = WriteDigits(value, conversion == 'u' ? 10 : 16, conversion == 'X', end);
            PutNumber(text, false, first, size_t(end - first), width, zero);
            break;
        }
        case 'c': {
            // Widths pad %c and %s with spaces on the left only; the '0' flag and l are left to
            // vsnprintf.
            if (isLong || zero)
                return -1;
            const char c = char(va_arg(args, int));
            text.Fill(' ', width > 1 ? width - 1 : 0);
            text.Put(&c, 1);
            break;
        }
        case 's': {
            if (isLong || zero)
                return -1;
            const char* s = va_arg(args, const char*);
            if (s == nullptr)
                return -1;
            const size_t length = std::strlen(s);
            text.Fill(' ', width > length ? width - length : 0);
            text.Put(s, length);
            break;
        }
        default:
            // Other flags, precision, positional or starred arguments, other lengths and
            // conversions.
            return -1;
        }
    }
}

int FormatTextV(char* out, size_t size, const char* format, va_list args)
{
    va_list attempt;
    va_copy(attempt, args);
    // FormatPlain uses its own copy, so args still starts at the first argument for the vsnprintf
    // pass.
    const int length = FormatPlain(out, size, format, attempt);
    va_end(attempt);
    if (length >= 0)
        return length;
    va_copy(attempt, args);
    const int needed = std::vsnprintf(out, size, format, attempt);
    va_end(attempt);
    return needed;
}

int FormatText(char* out, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int length = FormatTextV(out, size, format, args);
    va_end(args);
    return length;
}
