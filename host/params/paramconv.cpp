// Conversions of a parameter binding; see paramconv.h.
#include "host/params/paramconv.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>

namespace {

// Copies sizeof(T) bytes out of the bound object with memcpy, so the target needs no particular
// alignment; the tag the caller switches on decides T and so how many bytes are read.
template <typename T>
T Load(const ParamValue& value)
{
    T out{};
    std::memcpy(&out, value.m_target, sizeof(T));
    return out;
}

// Overwrites exactly sizeof(T) bytes of the bound object, so each call site pairs T with a tag
// whose object is that wide.
template <typename T>
void Store(const ParamValue& value, T number)
{
    std::memcpy(value.m_target, &number, sizeof(T));
}

// Valid only for kTagString bindings, whose target is taken to be a std::string.
std::string& Text(const ParamValue& value)
{
    return *static_cast<std::string*>(value.m_target);
}

// The standard stream extraction of T from the text, in the C locale.
template <typename T>
bool ReadText(const std::string& text, T& out)
{
    // The classic locale makes the reading independent of the user's locale; extraction stops at
    // the first character that does not fit, so "12abc" reads 12 and the value is read into a
    // local so out stays untouched on failure.
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    T number{};
    if (!(in >> number))
        return false;
    out = number;
    return true;
}

// Text reads of a text binding give 0 when the text does not read.
template <typename T>
T ReadOrZero(const ParamValue& value)
{
    T out{};
    ReadText(Text(value), out);
    return out;
}

// Integers and doubles as their text in the standard stream's default form.
template <typename T>
std::string WriteText(T number)
{
    // Default stream formatting keeps six significant digits: 3.14159265 becomes "3.14159" and 1e7
    // becomes "1e+07".
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << number;
    return out.str();
}

bool Bound(const ParamValue& value)
{
    return value.m_target != nullptr;
}

// Writes the low bits of a 32-bit pattern into the integer tags 2 to 9.
void StoreBits(const ParamValue& value, uint32_t bits)
{
    // 8- and 16-bit tags keep only the low bits, so 300 stored into an 8-bit tag becomes 44; every
    // other tag gets all 32 bits, so callers pass only integer tags.
    switch (value.m_tag) {
    case kTagInt8:
    case kTagUInt8: Store<uint8_t>(value, uint8_t(bits)); break;
    case kTagInt16:
    case kTagUInt16: Store<uint16_t>(value, uint16_t(bits)); break;
    default: Store<uint32_t>(value, bits); break;
    }
}

template <typename T>
void StoreFromText(const ParamValue& value, const std::string& text)
{
    // A text that does not read, including one out of T's range, leaves the setting unchanged.
    T number{};
    if (ReadText(text, number))
        Store<T>(value, number);
}

} // namespace

uint32_t TruncateToLow32(double number)
{
    // Example: -1.5 truncates to -1, fmod keeps -1, and adding 2^32 gives 4294967295; 4294967297.9
    // truncates and wraps to 1.
    if (!std::isfinite(number))
        return 0;
    constexpr double kWrap = 4294967296.0;
    double low = std::fmod(std::trunc(number), kWrap);
    if (low < 0)
        low += kWrap;
    return uint32_t(low);
}

// Every 32-bit integer tag is loaded as signed, so a dword holding 0xFFFFFFFF gives -1; floating
// values wrap through TruncateToLow32, so 3e9 gives -1294967296; text gives its leading number or
// 0.
int32_t GetInt(const ParamValue& value)
{
    if (!Bound(value))
        return 0;
    switch (value.m_tag) {
    case kTagBool:
    case kTagUInt8: return Load<uint8_t>(value);
    case kTagInt8: return Load<int8_t>(value);
    case kTagInt16: return Load<int16_t>(value);
    case kTagUInt16: return Load<uint16_t>(value);
    case kTagInt:
    case kTagUInt:
    case kTagLong:
    case kTagDword: return Load<int32_t>(value);
    case kTagFloat: return int32_t(TruncateToLow32(Load<float>(value)));
    case kTagDouble: return int32_t(TruncateToLow32(Load<double>(value)));
    case kTagString: return ReadOrZero<int32_t>(value);
    default: return 0;
    }
}

// Text is read as unsigned itself, so "4000000000" gives 4000000000 where GetInt's signed read
// would fail and give 0; every other tag returns GetInt's bits reinterpreted.
uint32_t GetUInt(const ParamValue& value)
{
    if (!Bound(value))
        return 0;
    if (value.m_tag == kTagString)
        return ReadOrZero<uint32_t>(value);
    return uint32_t(GetInt(value));
}

// Unsigned 32-bit tags are loaded unsigned, so 0xFFFFFFFF gives 4294967295.0; smaller integers and
// bool go through GetInt, whose values a double holds exactly.
double GetDouble(const ParamValue& value)
{
    if (!Bound(value))
        return 0.0;
    switch (value.m_tag) {
    case kTagUInt:
    case kTagDword: return Load<uint32_t>(value);
    case kTagFloat: return Load<float>(value);
    case kTagDouble: return Load<double>(value);
    case kTagString: return ReadOrZero<double>(value);
    default: return GetInt(value);
    }
}

std::string GetString(const ParamValue& value)
{
    if (!Bound(value) || value.m_tag != kTagString)
        return {};
    return Text(value);
}

// Each tag maps to its own Variant type, so kTagInt and kTagLong give different types for the same
// 32-bit value; unbound or unknown tags give an empty Variant.
Variant ToVariant(const ParamValue& value)
{
    if (!Bound(value))
        return {};
    switch (value.m_tag) {
    case kTagBool: return Variant::FromBool(Load<uint8_t>(value) != 0);
    case kTagInt8: return Variant::FromI1(Load<int8_t>(value));
    case kTagUInt8: return Variant::FromUI1(Load<uint8_t>(value));
    case kTagInt16: return Variant::FromI2(Load<int16_t>(value));
    case kTagUInt16: return Variant::FromUI2(Load<uint16_t>(value));
    case kTagInt: return Variant::FromInt(Load<int32_t>(value));
    case kTagUInt: return Variant::FromUInt(Load<uint32_t>(value));
    case kTagLong: return Variant::FromI4(Load<int32_t>(value));
    case kTagDword: return Variant::FromUI4(Load<uint32_t>(value));
    case kTagFloat: return Variant::FromR4(Load<float>(value));
    case kTagDouble: return Variant::FromR8(Load<double>(value));
    case kTagString: return Variant::FromText(Text(value));
    default: return {};
    }
}

const ParamValue& SetInt(const ParamValue& value, int32_t number)
{
    if (!Bound(value))
        return value;
    switch (value.m_tag) {
    case kTagBool: Store<uint8_t>(value, number != 0); break;
    case kTagFloat: Store<float>(value, float(number)); break;
    case kTagDouble: Store<double>(value, double(number)); break;
    case kTagString: Text(value) = WriteText(number); break;
    default:
        // Selects the integer tags numbered between kTagBool and kTagFloat; a tag outside every
        // case is left unchanged.
        if (value.m_tag > kTagBool && value.m_tag < kTagFloat)
            StoreBits(value, uint32_t(number));
        break;
    }
    return value;
}

// Floating and text bindings take the unsigned value, so 4000000000 is written as "4000000000";
// other tags get the same 32 bits through SetInt, where bool becomes 1 for any nonzero value.
const ParamValue& SetUInt(const ParamValue& value, uint32_t number)
{
    if (!Bound(value))
        return value;
    switch (value.m_tag) {
    case kTagFloat: Store<float>(value, float(number)); break;
    case kTagDouble: Store<double>(value, double(number)); break;
    case kTagString: Text(value) = WriteText(number); break;
    default: SetInt(value, int32_t(number)); break;
    }
    return value;
}

const ParamValue& SetDouble(const ParamValue& value, double number)
{
    if (!Bound(value))
        return value;
    switch (value.m_tag) {
    case kTagBool: Store<uint8_t>(value, number != 0.0); break;
    case kTagFloat: Store<float>(value, float(number)); break;
    case kTagDouble: Store<double>(value, number); break;
    case kTagString: Text(value) = WriteText(number); break;
    default:
        // Integers get the low 32 bits of the truncated value: -1.5 becomes 0xFFFFFFFF, which an
        // Int16 binding stores as 0xFFFF, that is -1.
        if (value.m_tag > kTagBool && value.m_tag < kTagFloat)
            StoreBits(value, TruncateToLow32(number));
        break;
    }
    return value;
}

const ParamValue& SetString(const ParamValue& value, const std::string& text)
{
    if (!Bound(value))
        return value;
    switch (value.m_tag) {
    case kTagBool: {
        int32_t flag = 0;
        // Only a text that reads as 0 or 1 changes a bool; "2" leaves it as it was, while "1x"
        // still reads as 1.
        if (ReadText(text, flag) && (flag == 0 || flag == 1))
            Store<uint8_t>(value, uint8_t(flag));
        break;
    }
    case kTagInt8:
    case kTagUInt8: StoreFromText<char>(value, text); break;
    // Out-of-range text such as "70000" fails extraction for int16_t and stores nothing.
    case kTagInt16: StoreFromText<int16_t>(value, text); break;
    case kTagUInt16: StoreFromText<uint16_t>(value, text); break;
    case kTagInt:
    case kTagLong: StoreFromText<int32_t>(value, text); break;
    case kTagUInt:
    case kTagDword: StoreFromText<uint32_t>(value, text); break;
    case kTagFloat: StoreFromText<float>(value, text); break;
    case kTagDouble: StoreFromText<double>(value, text); break;
    case kTagString: Text(value) = text; break;
    default: break;
    }
    return value;
}

const ParamValue& SetVariant(const ParamValue& value, const Variant& variant)
{
    // Dispatches by the variant's type family to the matching setter, each of which checks the
    // binding itself; any other variant type leaves the setting unchanged.
    switch (variant.GetType()) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_INT:
    case VT_BOOL: return SetInt(value, int32_t(variant.GetInt()));
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UINT: return SetUInt(value, uint32_t(variant.GetUInt()));
    case VT_R4:
    case VT_R8: return SetDouble(value, variant.GetDouble());
    case VT_BSTR:
    case VT_LPSTR: return SetString(value, variant.GetText());
    default: return value;
    }
}

// Example: "1f" gives 1*16+15 = 31; nine digits wrap, so "100000000" gives 0, and "FFFFFFFF" gives
// -1 as int32_t.
int32_t ParseHexDigits(const std::string& text)
{
    uint32_t result = 0;
    for (char c : text) {
        const unsigned char upper = (unsigned char)std::toupper((unsigned char)c);
        const uint32_t digit = upper >= 'A' && upper <= 'F' ? uint32_t(upper - 'A' + 10) : uint32_t(upper - '0');
        result = result * 16 + digit;
    }
    return int32_t(result);
}
