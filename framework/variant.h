// Variant: the typed value of point values and properties on both sides of the plug-in
// boundary. It keeps the Automation type codes, because project files store them, and
// converts between types by the Automation rules: a double becomes an integer rounded
// half to even, text is read and written in the C locale whatever the process locale,
// and a conversion that fails is reported as a result, never thrown. Text is UTF-8.
#pragma once

#include <cstdint>
#include <string>

enum VarType : uint16_t {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,       // currency: a signed 64-bit count of ten-thousandths
    VT_DATE = 7,     // days since 1899-12-30, the fraction the time of day
    VT_BSTR = 8,
    VT_DISPATCH = 9, // pointer types: kept as code and raw bits only
    VT_ERROR = 10,
    VT_BOOL = 11,    // true is -1
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14, // held as a double
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_LPSTR = 30,   // text, like VT_BSTR
    VT_LPWSTR = 31,  // text, like VT_BSTR
};

inline constexpr int16_t VARIANT_TRUE = -1;
inline constexpr int16_t VARIANT_FALSE = 0;

enum class VarResult : int32_t {
    Ok = 0,
    TypeMismatch, // no conversion between the two types, or text that is not a value
    Overflow,     // the value does not fit the target type
    BadType,      // a type code this Variant does not know
};

class Variant {
public:
    Variant() = default; // VT_EMPTY

    static Variant FromI1(int8_t v) { return Raw(VT_I1, uint64_t(int64_t(v))); }
    static Variant FromI2(int16_t v) { return Raw(VT_I2, uint64_t(int64_t(v))); }
    static Variant FromI4(int32_t v) { return Raw(VT_I4, uint64_t(int64_t(v))); }
    static Variant FromInt(int32_t v) { return Raw(VT_INT, uint64_t(int64_t(v))); }
    static Variant FromI8(int64_t v) { return Raw(VT_I8, uint64_t(v)); }
    static Variant FromUI1(uint8_t v) { return Raw(VT_UI1, v); }
    static Variant FromUI2(uint16_t v) { return Raw(VT_UI2, v); }
    static Variant FromUI4(uint32_t v) { return Raw(VT_UI4, v); }
    static Variant FromUInt(uint32_t v) { return Raw(VT_UINT, v); }
    static Variant FromUI8(uint64_t v) { return Raw(VT_UI8, v); }
    static Variant FromR4(float v);
    static Variant FromR8(double v);
    static Variant FromDate(double days);
    static Variant FromDecimal(double v);
    static Variant FromCy(int64_t tenThousandths) { return Raw(VT_CY, uint64_t(tenThousandths)); }
    static Variant FromBool(bool v) { return Raw(VT_BOOL, uint64_t(int64_t(v ? VARIANT_TRUE : VARIANT_FALSE))); }
    static Variant FromError(int32_t code) { return Raw(VT_ERROR, uint64_t(int64_t(code))); }
    static Variant Null() { return Raw(VT_NULL, 0); }
    // Text of VT_BSTR, VT_LPSTR or VT_LPWSTR.
    static Variant FromText(std::string utf8, VarType type = VT_BSTR);
    // Any type code with the bits of its value as an Automation VARIANT holds them: the
    // low 8, 16 or 32 bits for the narrower types (those of a float for VT_R4), all 64
    // for the others (a pointer, or a zero value of a type just read from a file). Text
    // types get an empty text.
    static Variant Raw(uint16_t type, uint64_t bits);

    uint16_t GetType() const { return m_type; }
    bool IsText() const { return IsTextType(m_type); }
    // The held value read by its type: signed integers (VT_I1, VT_I2, VT_I4, VT_INT,
    // VT_I8, VT_BOOL, VT_ERROR, VT_CY in ten-thousandths) through GetInt, unsigned ones
    // and the bits of the pointer types through GetUInt, VT_R4, VT_R8, VT_DATE and
    // VT_DECIMAL through GetDouble; a type of another group reads as 0.
    int64_t GetInt() const;
    uint64_t GetUInt() const;
    double GetDouble() const;
    bool GetBool() const { return m_type == VT_BOOL && GetInt() != 0; }
    // The held bits as Raw was given them, whatever the type (a type this Variant does not
    // know carries only these).
    uint64_t GetBits() const { return m_bits; }
    const std::string& GetText() const { return m_text; }

    // Converts to another type in place; on failure the value is left as it was.
    VarResult ChangeType(uint16_t type);
    VarResult ConvertTo(uint16_t type, Variant& out) const;

    // The value converted as VT_I4, VT_UI4, VT_R8, VT_BOOL or VT_BSTR would hold it;
    // out is written only on success.
    VarResult ToInt32(int32_t& out) const;
    VarResult ToUInt32(uint32_t& out) const;
    VarResult ToDouble(double& out) const;
    VarResult ToBool(bool& out) const;
    VarResult ToText(std::string& out) const;

    void Clear() { *this = Variant(); }

    bool operator==(const Variant& other) const = default;

    static bool IsTextType(uint16_t type) { return type == VT_BSTR || type == VT_LPSTR || type == VT_LPWSTR; }

private:
    uint16_t m_type = VT_EMPTY;
    uint64_t m_bits = 0;
    std::string m_text;
};

static_assert(sizeof(Variant) == 48, "Variant crosses the plug-in boundary");
