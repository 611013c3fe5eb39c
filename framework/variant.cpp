/*
 * Converts Variant values between VT_ types. ConvertTo puts the source and target types into
 * groups and turns the source into a Number: an exact signed or unsigned integer, a double, or a
 * currency count of ten-thousandths. It then builds the target from that Number, and its range
 * checks report Overflow. Text is read by ParseNumber and ParseDate and written by RealText,
 * DateText and CurrencyText. Raw stores bits in a normalized form: integers sign- or zero-extended
 * to 64 bits and VT_R4 widened to double. The Get accessors rely on that form, and the To helpers
 * each convert to one type and read it back.
 */
#include "framework/variant.h"

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string_view>

namespace {

// Days of 1899-12-30, the day 0 of VT_DATE, counted from 1970-01-01.
constexpr int64_t kDateEpochDays = -25569;
// The dates Automation accepts: 0100-01-01 to 9999-12-31.
constexpr double kDateMin = -657434.0;
constexpr double kDateMax = 2958465.0;
// The largest magnitude a DECIMAL holds (2^96 - 1).
constexpr double kDecimalMax = 79228162514264337593543950335.0;

// A group decides which conversions are allowed and how stored bits are read: Signed, Currency and
// Error bits are sign-extended, Unsigned bits are zero-extended and Real bits hold a double.
enum class Group { Empty, Null, Signed, Unsigned, Real, Currency, Text, Object, Error, Unknown };

Group GroupOf(uint16_t type)
{
    switch (type) {
    case VT_EMPTY:
        return Group::Empty;
    case VT_NULL:
        return Group::Null;
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_INT:
    case VT_I8:
    // VT_BOOL is handled as a signed 16-bit integer (see WidthOf and RangeOf), so converting it to
    // a number yields whatever integer it stores.
    case VT_BOOL:
        return Group::Signed;
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UINT:
    case VT_UI8:
        return Group::Unsigned;
    case VT_R4:
    case VT_R8:
    case VT_DATE:
    // VT_DECIMAL is held as a double and converts like VT_R8, bounded by kDecimalMax.
    case VT_DECIMAL:
        return Group::Real;
    case VT_CY:
        return Group::Currency;
    case VT_BSTR:
    case VT_LPSTR:
    case VT_LPWSTR:
        return Group::Text;
    case VT_DISPATCH:
    case VT_UNKNOWN:
        return Group::Object;
    case VT_ERROR:
        return Group::Error;
    default:
        return Group::Unknown;
    }
}

// Width in bits of the integer types; 64 for the rest.
int WidthOf(uint16_t type)
{
    switch (type) {
    case VT_I1:
    case VT_UI1:
        return 8;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return 16;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    // VT_ERROR is stored as a 32-bit code, sign-extended by Raw through its Error group.
    case VT_ERROR:
        return 32;
    default:
        return 64;
    }
}

// Keeps the low width bits and extends bit width-1. For width 8 and bits 0xFF: value 0xFF, sign
// 0x80, (0xFF ^ 0x80) - 0x80 = 0x7F - 0x80 = -1.
int64_t SignExtend(uint64_t bits, int width)
{
    if (width == 64)
        return int64_t(bits);
    const uint64_t sign = uint64_t(1) << (width - 1);
    const uint64_t value = bits & ((sign << 1) - 1);
    return int64_t(value ^ sign) - int64_t(sign);
}

uint64_t ZeroExtend(uint64_t bits, int width)
{
    // Width 64 is handled on its own because shifting a 64-bit 1 by 64 places is undefined.
    return width == 64 ? bits : bits & ((uint64_t(1) << width) - 1);
}

// Ties go to the even neighbour. 2.5 has floor 2, which is even, so 2; 3.5 gives 4; -2.5 has floor
// -3, which is odd, so -2.
double RoundHalfEven(double x)
{
    const double floor = std::floor(x);
    const double fraction = x - floor;
    if (fraction > 0.5)
        return floor + 1.0;
    if (fraction < 0.5)
        return floor;
    return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
}

// A value on its way between two types: an exact integer, a double, or a currency.
struct Number {
    // Only the field that kind names is meaningful; Currency keeps its count of ten-thousandths in
    // s.
    enum Kind { Signed, Unsigned, Real, Currency } kind = Signed;
    int64_t s = 0;
    uint64_t u = 0;
    double r = 0.0;

    double AsDouble() const
    {
        switch (kind) {
        case Signed:
            return double(s);
        case Unsigned:
            return double(u);
        case Currency:
            // A currency s of 12345 gives 1.2345.
            return double(s) / 10000.0;
        case Real:
            break;
        }
        return r;
    }
    bool IsZero() const
    {
        // A Real -0.0 compares equal to 0.0 and so counts as zero.
        return kind == Unsigned ? u == 0 : kind == Real ? r == 0.0 : s == 0;
    }
};

Number SignedNumber(int64_t v)
{
    Number n;
    n.kind = Number::Signed;
    n.s = v;
    return n;
}

Number UnsignedNumber(uint64_t v)
{
    Number n;
    n.kind = Number::Unsigned;
    n.u = v;
    return n;
}

Number RealNumber(double v)
{
    Number n;
    n.kind = Number::Real;
    n.r = v;
    return n;
}

std::string_view Trim(std::string_view text)
{
    // Only these six ASCII blanks are trimmed; every other byte, including any multi-byte UTF-8
    // space, stays.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads a decimal number: [sign] digits [. digits] [e [sign] digits], with at least one
// digit before the exponent. Integers are read exactly.
VarResult ParseNumber(std::string_view text, Number& out)
{
    text = Trim(text);
    size_t i = 0;
    // The sign is only noted here; the digits are read from start, after it, and negated below.
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    const size_t start = i;
    size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) {
        ++i;
        ++digits;
    }
    bool integral = true;
    if (i < text.size() && text[i] == '.') {
        integral = false;
        ++i;
        while (i < text.size() && IsDigit(text[i])) {
            ++i;
            ++digits;
        }
    }
    // A lone sign or '.' has no digits and is a mismatch, while '.5' and '5.' are both accepted.
    if (digits == 0)
        return VarResult::TypeMismatch;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        integral = false;
        ++i;
        if (i < text.size() && (text[i] == '-' || text[i] == '+'))
            ++i;
        size_t exponentDigits = 0;
        while (i < text.size() && IsDigit(text[i])) {
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return VarResult::TypeMismatch;
    }
    // Anything after the number is a mismatch, such as '12abc', or '1 2', whose inner blank
    // survives Trim.
    if (i != text.size())
        return VarResult::TypeMismatch;

    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    // Integers are read as an unsigned magnitude. '18446744073709551615' fits as Unsigned;
    // '-9223372036854775808' fits as Signed, because 0 - magnitude wraps to INT64_MIN.
    if (integral) {
        uint64_t magnitude = 0;
        const auto [end, error] = std::from_chars(first, last, magnitude);
        if (error == std::errc() && end == last) {
            if (!negative) {
                out = UnsignedNumber(magnitude);
                return VarResult::Ok;
            }
            if (magnitude <= uint64_t(std::numeric_limits<int64_t>::max()) + 1) {
                out = SignedNumber(int64_t(0 - magnitude));
                return VarResult::Ok;
            }
        }
    }
    // Integers beyond 64 bits, such as '99999999999999999999' or '-9223372036854775809', fall
    // through and are read as doubles.
    double value = 0.0;
    // first starts after the sign, so from_chars never sees a '+', which it would refuse.
    const auto [end, error] = std::from_chars(first, last, value);
    if (error == std::errc::result_out_of_range) {
        // Too small a magnitude reads as zero, too large a one does not fit.
        if (text.find("e-") == std::string_view::npos && text.find("E-") == std::string_view::npos)
            return VarResult::Overflow;
        // For example '1e-400' becomes 0.0 ('-1e-400' becomes -0.0 after the negation below),
        // while '1e400' is Overflow.
        value = 0.0;
    } else if (error != std::errc() || end != last) {
        return VarResult::TypeMismatch;
    }
    out = RealNumber(negative ? -value : value);
    return VarResult::Ok;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    // Only ASCII letters are folded, which is all that the 'true' and 'false' tests need.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d)
{
    // January and February count as months 11 and 12 of the previous year, so the leap day ends
    // the count; 719468 is the day of 1970-01-01 in that count, so that date gives 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // doy counts from March 1: m = 3 gives (153*0+2)/5 = 0, and m = 1 gives (153*10+2)/5 = 306.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day)
{
    z += 719468;
    // Divides by the 146097 days of a 400-year era; the adjustment makes negative day counts round
    // down.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    // Months 1 and 2 belong to the next civil year of the March-based count.
    year = int(yoe + era * 400 + (month <= 2));
}

// A date as text: the date, the time, or both; a part that is zero is left out, as
// Automation does. The integer part counts days, the fraction (its magnitude, also for
// dates before 1899-12-30) the time of day.
std::string DateText(double date)
{
    // The time comes from the fraction's magnitude, also for negative dates: -1.25 gives whole -1
    // and 21600 seconds, which is 1899-12-29 06:00:00.
    double whole = std::trunc(date);
    int64_t seconds = int64_t(std::llround(std::fabs(date - whole) * 86400.0));
    // Rounding to the second can reach a full day: 0.999999 gives 86399.9136 s, which rounds to
    // 86400, so one day is carried and the text is 1899-12-31.
    if (seconds >= 86400) {
        seconds -= 86400;
        whole += date < 0 ? -1.0 : 1.0;
    }
    int year = 0, month = 0, day = 0;
    CivilFromDays(int64_t(whole) + kDateEpochDays, year, month, day);
    char text[64];
    const int h = int(seconds / 3600), m = int(seconds / 60 % 60), s = int(seconds % 60);
    // On day 0 only the time is printed and at midnight only the date, so 0.0 itself prints
    // 1899-12-30.
    if (whole == 0.0 && seconds != 0)
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", h, m, s);
    else if (seconds == 0)
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    else
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, h, m, s);
    return text;
}

// Reads "YYYY-MM-DD", "HH:MM[:SS]" or both separated by blanks ('/' also separates the
// date), the forms DateText writes.
std::optional<double> ParseDate(std::string_view text)
{
    text = Trim(text);
    // The defaults are day 0 at midnight, so a time with no date becomes a fraction of 1899-12-30.
    int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
    const auto number = [&text](int& out, size_t maxDigits) {
        size_t n = 0;
        int value = 0;
        while (n < text.size() && n < maxDigits && IsDigit(text[n])) {
            value = value * 10 + (text[n] - '0');
            ++n;
        }
        text.remove_prefix(n);
        out = value;
        return n > 0;
    };
    const auto separator = [&text](char a, char b) {
        if (text.empty() || (text.front() != a && text.front() != b))
            return false;
        text.remove_prefix(1);
        return true;
    };
    // Any '-' or '/' selects the date form, so text such as '-5' fails here and ConvertTo then
    // reads it as a number of days.
    const bool hasDate = text.find_first_of("-/") != std::string_view::npos;
    if (hasDate) {
        // The year takes up to four digits, the month and day up to two each, and only blanks may
        // follow the day.
        if (!number(year, 4) || !separator('-', '/') || !number(month, 2) || !separator('-', '/') || !number(day, 2))
            return std::nullopt;
        if (!text.empty() && text.front() != ' ' && text.front() != '\t')
            return std::nullopt;
        text = Trim(text);
    }
    if (!text.empty()) {
        if (!number(hour, 2) || !separator(':', ':') || !number(minute, 2))
            return std::nullopt;
        // Seconds may be left out, but a trailing ':' with no digits after it fails.
        if (!text.empty() && (!separator(':', ':') || !number(second, 2)))
            return std::nullopt;
        if (!text.empty())
            return std::nullopt;
    }
    // The field ranges are checked first; the round trip through the day count then rejects a day
    // that the month lacks, since a 31st of April comes back as the 1st of May.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    int checkYear = 0, checkMonth = 0, checkDay = 0;
    const int64_t days = DaysFromCivil(year, month, day);
    CivilFromDays(days, checkYear, checkMonth, checkDay);
    if (checkMonth != month || checkDay != day)
        return std::nullopt;
    const double whole = double(days - kDateEpochDays);
    const double fraction = (hour * 3600 + minute * 60 + second) / 86400.0;
    // A negative date adds the time away from zero, which is the fraction magnitude that DateText
    // reads back.
    return whole < 0 ? whole - fraction : whole + fraction;
}

std::string RealText(double value, int precision)
{
    char text[64];
    // to_chars writes the general form with the given number of significant digits; on error the
    // text is empty.
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::general, precision);
    if (error != std::errc())
        return std::string();
    std::string result(text, end);
    // The exponent marker is put in capitals, so 1e+20 becomes 1E+20.
    for (char& c : result) {
        if (c == 'e')
            c = 'E';
    }
    // Infinity and NaN are spelled in capitals: INF, -INF, NAN.
    if (result == "inf" || result == "-inf" || result == "nan" || result == "-nan") {
        for (char& c : result)
            c = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return result;
}

std::string CurrencyText(int64_t tenThousandths)
{
    const bool negative = tenThousandths < 0;
    // Negating in unsigned arithmetic keeps the magnitude of INT64_MIN from overflowing.
    const uint64_t magnitude = negative ? 0 - uint64_t(tenThousandths) : uint64_t(tenThousandths);
    std::string text = (negative ? "-" : "") + std::to_string(magnitude / 10000);
    uint64_t fraction = magnitude % 10000;
    if (fraction != 0) {
        // Pads the fraction to four digits by adding 10000 and dropping the leading 1. For 10050
        // the fraction 50 becomes '0050', trimmed to '005', so the text is 1.005.
        std::string digits = std::to_string(fraction + 10000).substr(1);
        while (digits.back() == '0')
            digits.pop_back();
        text += "." + digits;
    }
    return text;
}

// Range of an integer type: [min, max].
void RangeOf(uint16_t type, int64_t& min, uint64_t& max)
{
    switch (type) {
    case VT_I1:
        min = INT8_MIN, max = INT8_MAX;
        break;
    case VT_I2:
    case VT_BOOL:
        min = INT16_MIN, max = INT16_MAX;
        break;
    case VT_I4:
    case VT_INT:
        min = INT32_MIN, max = INT32_MAX;
        break;
    case VT_I8:
        min = INT64_MIN, max = INT64_MAX;
        break;
    case VT_UI1:
        min = 0, max = UINT8_MAX;
        break;
    case VT_UI2:
        min = 0, max = UINT16_MAX;
        break;
    case VT_UI4:
    case VT_UINT:
        min = 0, max = UINT32_MAX;
        break;
    // From ConvertTo only VT_UI8 reaches this default.
    default:
        min = 0, max = UINT64_MAX;
        break;
    }
}

// An integer of the target type from a number; the bits of the result are its value.
VarResult ToInteger(const Number& n, uint16_t type, uint64_t& bits)
{
    int64_t min = 0;
    uint64_t max = 0;
    RangeOf(type, min, max);
    switch (n.kind) {
    case Number::Signed:
        // Signed values are compared with min as signed and with max as unsigned, so converting -1
        // to VT_UI1 fails on min 0.
        if (n.s < min || (n.s >= 0 && uint64_t(n.s) > max))
            return VarResult::Overflow;
        // The bits keep two's-complement form; Raw trims them to the target width.
        bits = uint64_t(n.s);
        return VarResult::Ok;
    case Number::Unsigned:
        if (n.u > max)
            return VarResult::Overflow;
        bits = n.u;
        return VarResult::Ok;
    case Number::Currency: {
        // Rounds ten-thousandths to whole units with ties to even: 25000 gives whole 2, which is
        // even, so 2; 35000 gives 4; -25000 has rest -5000 and whole -2, so it stays -2.
        int64_t whole = n.s / 10000;
        const int64_t rest = n.s % 10000;
        const int64_t step = n.s < 0 ? -1 : 1;
        const int64_t half = rest < 0 ? -rest : rest;
        if (half > 5000 || (half == 5000 && whole % 2 != 0))
            whole += step;
        return ToInteger(SignedNumber(whole), type, bits);
    }
    case Number::Real:
        break;
    }
    // NaN would pass both range comparisons below, since each is false, so it is refused here.
    if (std::isnan(n.r))
        return VarResult::Overflow;
    const double rounded = RoundHalfEven(n.r);
    // max + 1.0 is used because max may not be exact as a double: the bound is 2^64 for VT_UI8 and
    // 2^63 for VT_I8.
    if (rounded < double(min) || rounded >= double(max) + 1.0)
        return VarResult::Overflow;
    // Negative values go through int64_t first, since converting a negative double directly to an
    // unsigned type is undefined.
    bits = rounded < 0 ? uint64_t(int64_t(rounded)) : uint64_t(rounded);
    return VarResult::Ok;
}

} // namespace

// Stores bits in the normalized form that the Get accessors read: bits 0xFF are kept as -1 for
// VT_I1 and as 255 for VT_UI1, and VT_R4 bits are widened to the double of that float.
Variant Variant::Raw(uint16_t type, uint64_t bits)
{
    Variant v;
    v.m_type = type;
    switch (GroupOf(type)) {
    case Group::Signed:
    case Group::Currency:
    case Group::Error:
        v.m_bits = uint64_t(SignExtend(bits, WidthOf(type)));
        break;
    case Group::Unsigned:
        v.m_bits = ZeroExtend(bits, WidthOf(type));
        break;
    case Group::Real:
        v.m_bits = type == VT_R4 ? std::bit_cast<uint64_t>(double(std::bit_cast<float>(uint32_t(bits)))) : bits;
        break;
    case Group::Object:
    case Group::Unknown:
        v.m_bits = bits;
        break;
    case Group::Empty:
    case Group::Null:
    // Text types keep no bits here; their value is m_text, which FromText sets.
    case Group::Text:
        break;
    }
    return v;
}

Variant Variant::FromR4(float v)
{
    return Raw(VT_R4, std::bit_cast<uint32_t>(v));
}

Variant Variant::FromR8(double v)
{
    return Raw(VT_R8, std::bit_cast<uint64_t>(v));
}

Variant Variant::FromDate(double days)
{
    return Raw(VT_DATE, std::bit_cast<uint64_t>(days));
}

Variant Variant::FromDecimal(double v)
{
    return Raw(VT_DECIMAL, std::bit_cast<uint64_t>(v));
}

Variant Variant::FromText(std::string utf8, VarType type)
{
    Variant v;
    // A type that IsTextType refuses becomes VT_BSTR, so the result always holds text.
    v.m_type = IsTextType(type) ? type : VT_BSTR;
    v.m_text = std::move(utf8);
    return v;
}

int64_t Variant::GetInt() const
{
    const Group group = GroupOf(m_type);
    // Groups other than Signed, Currency and Error read as 0 without any conversion; converting is
    // ConvertTo's work.
    return group == Group::Signed || group == Group::Currency || group == Group::Error ? int64_t(m_bits) : 0;
}

uint64_t Variant::GetUInt() const
{
    const Group group = GroupOf(m_type);
    return group == Group::Unsigned || group == Group::Object ? m_bits : 0;
}

double Variant::GetDouble() const
{
    return GroupOf(m_type) == Group::Real ? std::bit_cast<double>(m_bits) : 0.0;
}

VarResult Variant::ChangeType(uint16_t type)
{
    // Converts into a separate Variant so that a failure leaves this value unchanged.
    Variant converted;
    const VarResult result = ConvertTo(type, converted);
    if (result == VarResult::Ok)
        *this = std::move(converted);
    return result;
}

VarResult Variant::ConvertTo(uint16_t type, Variant& out) const
{
    const Group from = GroupOf(m_type);
    const Group to = GroupOf(type);
    // Unknown type codes fail as BadType before any other test, even when the source and target
    // types match.
    if (from == Group::Unknown || to == Group::Unknown)
        return VarResult::BadType;
    // The same type is copied, so no range check or rounding applies.
    if (type == m_type) {
        out = *this;
        return VarResult::Ok;
    }
    if (to == Group::Empty) {
        out = Variant();
        return VarResult::Ok;
    }
    // Only Empty converts to Null; any other source is a mismatch.
    if (to == Group::Null) {
        if (from != Group::Empty)
            return VarResult::TypeMismatch;
        out = Null();
        return VarResult::Ok;
    }
    // Null, objects and error codes take part in no numeric or text conversion.
    if (from == Group::Null || from == Group::Object || from == Group::Error || to == Group::Object ||
        to == Group::Error)
        return VarResult::TypeMismatch;

    if (from == Group::Text && to == Group::Text) {
        // Text between text types keeps its UTF-8 content and changes only the type.
        out = FromText(m_text, VarType(type));
        return VarResult::Ok;
    }

    // The source as a number.
    Number n;
    switch (from) {
    case Group::Empty:
        // Empty acts as zero: it becomes false, 0, 0.0 or the day-0 date, and empty text in the
        // text case below.
        n = SignedNumber(0);
        break;
    case Group::Signed:
        n = SignedNumber(GetInt());
        break;
    case Group::Unsigned:
        n = UnsignedNumber(GetUInt());
        break;
    case Group::Real:
        n = RealNumber(GetDouble());
        break;
    case Group::Currency:
        n.kind = Number::Currency;
        n.s = GetInt();
        break;
    case Group::Text: {
        // 'true' and 'false' in any case are accepted only for VT_BOOL; other text goes on to
        // ParseNumber, so '1' gives true and '0.0' gives false.
        if (type == VT_BOOL) {
            const std::string_view text = Trim(m_text);
            if (EqualsNoCase(text, "true") || EqualsNoCase(text, "false")) {
                out = FromBool(EqualsNoCase(text, "true"));
                return VarResult::Ok;
            }
        }
        if (type == VT_DATE) {
            // For VT_DATE, date text is tried first; text that is not a date is read as a number
            // of days.
            if (const std::optional<double> date = ParseDate(m_text)) {
                out = FromDate(*date);
                return VarResult::Ok;
            }
        }
        const VarResult parsed = ParseNumber(m_text, n);
        if (parsed != VarResult::Ok)
            return parsed;
        break;
    }
    default:
        return VarResult::TypeMismatch;
    }

    switch (type) {
    case VT_BOOL:
        // Any nonzero value is true, and so is NaN, since it does not compare equal to zero.
        out = FromBool(!n.IsZero());
        return VarResult::Ok;
    case VT_R8:
        out = FromR8(n.AsDouble());
        return VarResult::Ok;
    case VT_R4: {
        const double d = n.AsDouble();
        // Magnitudes above FLT_MAX overflow, and so does infinity; NaN passes this test and stays
        // NaN.
        if (std::fabs(d) > FLT_MAX)
            return VarResult::Overflow;
        out = FromR4(float(d));
        return VarResult::Ok;
    }
    case VT_DATE: {
        const double d = n.AsDouble();
        // Written as a negated range so that NaN overflows. The open bounds admit values up to a
        // day beyond kDateMin and kDateMax, so a time on the first or the last day passes.
        if (!(d > kDateMin - 1.0 && d < kDateMax + 1.0))
            return VarResult::Overflow;
        out = FromDate(d);
        return VarResult::Ok;
    }
    case VT_DECIMAL: {
        const double d = n.AsDouble();
        // The negated test makes NaN overflow as well.
        if (!(std::fabs(d) <= kDecimalMax))
            return VarResult::Overflow;
        out = FromDecimal(d);
        return VarResult::Ok;
    }
    case VT_CY: {
        int64_t tenThousandths = 0;
        // Currency is kept as it is; integers are scaled by 10000 after a check that the product
        // fits; reals are scaled and rounded with ties to even, so 1.23456 gives about 12345.6,
        // rounded to 12346.
        if (n.kind == Number::Currency) {
            tenThousandths = n.s;
        } else if (n.kind == Number::Signed) {
            if (n.s < INT64_MIN / 10000 || n.s > INT64_MAX / 10000)
                return VarResult::Overflow;
            tenThousandths = n.s * 10000;
        } else if (n.kind == Number::Unsigned) {
            if (n.u > uint64_t(INT64_MAX / 10000))
                return VarResult::Overflow;
            tenThousandths = int64_t(n.u) * 10000;
        } else {
            const double scaled = RoundHalfEven(n.r * 10000.0);
            // The bounds -2^63 and 2^63 are exact as doubles, so the cast below stays in range;
            // NaN fails this test too.
            if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0))
                return VarResult::Overflow;
            tenThousandths = int64_t(scaled);
        }
        out = FromCy(tenThousandths);
        return VarResult::Ok;
    }
    case VT_BSTR:
    case VT_LPSTR:
    case VT_LPWSTR: {
        std::string text;
        switch (from) {
        case Group::Empty:
            break;
        case Group::Signed:
            text = std::to_string(n.s);
            break;
        case Group::Unsigned:
            text = std::to_string(n.u);
            break;
        case Group::Currency:
            text = CurrencyText(n.s);
            break;
        default:
            // Reals from VT_R4 print with 7 significant digits and others with 15, so 0.1f prints
            // as 0.1 and not with the widened double's extra digits; a VT_DATE prints through
            // DateText when it is within range.
            if (m_type != VT_DATE)
                text = RealText(n.r, m_type == VT_R4 ? 7 : 15);
            else if (n.r > kDateMin - 1.0 && n.r < kDateMax + 1.0)
                text = DateText(n.r);
            else
                return VarResult::Overflow;
            break;
        }
        out = FromText(std::move(text), VarType(type));
        return VarResult::Ok;
    }
    default: {
        uint64_t bits = 0;
        // The targets left are the integer types: ToInteger applies their range and rounding, and
        // Raw trims the bits to their width.
        const VarResult result = ToInteger(n, type, bits);
        if (result == VarResult::Ok)
            out = Raw(type, bits);
        return result;
    }
    }
}

VarResult Variant::ToInt32(int32_t& out) const
{
    Variant v;
    // Each To helper goes through ConvertTo and so follows its rules: 2.5 gives 2 and 3e9
    // overflows. out is written only on success.
    const VarResult result = ConvertTo(VT_I4, v);
    if (result == VarResult::Ok)
        out = int32_t(v.GetInt());
    return result;
}

VarResult Variant::ToUInt32(uint32_t& out) const
{
    Variant v;
    const VarResult result = ConvertTo(VT_UI4, v);
    if (result == VarResult::Ok)
        out = uint32_t(v.GetUInt());
    return result;
}

VarResult Variant::ToDouble(double& out) const
{
    Variant v;
    const VarResult result = ConvertTo(VT_R8, v);
    if (result == VarResult::Ok)
        out = v.GetDouble();
    return result;
}

VarResult Variant::ToBool(bool& out) const
{
    Variant v;
    const VarResult result = ConvertTo(VT_BOOL, v);
    if (result == VarResult::Ok)
        out = v.GetBool();
    return result;
}

VarResult Variant::ToText(std::string& out) const
{
    Variant v;
    // Converts to VT_BSTR, whose text forms come from CurrencyText, RealText and DateText.
    const VarResult result = ConvertTo(VT_BSTR, v);
    if (result == VarResult::Ok)
        out = v.GetText();
    return result;
}
