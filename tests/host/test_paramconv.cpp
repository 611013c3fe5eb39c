// The host's conversions of parameter bindings: every tag read and written from numbers,
// text and variants, the checked double-to-integer writes and the hexadecimal reader.
#include "host/params/paramconv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// One of each setting a plug-in can bind, all reset per case.
struct TSettings {
    // Every member is zero or empty in a fresh TSettings, so each case starts from the same state.
    bool flag = false;
    int8_t i8 = 0;
    uint8_t u8 = 0;
    int16_t i16 = 0;
    uint16_t u16 = 0;
    int32_t i32 = 0;
    uint32_t u32 = 0;
    int32_t l32 = 0;
    uint32_t d32 = 0;
    float f = 0;
    double d = 0;
    std::string text;

    // Returns a binding that points at the member for tag. Tags without a From helper here are
    // built with an explicit width, and any unknown tag falls to the text member.
    ParamValue Bind(int32_t tag)
    {
        switch (tag) {
        case kTagBool: return ParamValue::FromBool(flag);
        case kTagInt8: return ParamValue(&i8, 1, kTagInt8);
        case kTagUInt8: return ParamValue::FromByte(u8);
        case kTagInt16: return ParamValue::FromShort(i16);
        case kTagUInt16: return ParamValue::FromWord(u16);
        case kTagInt: return ParamValue::FromInt(i32);
        case kTagUInt: return ParamValue(&u32, 4, kTagUInt);
        case kTagLong: return ParamValue::FromLong(l32);
        case kTagDword: return ParamValue::FromDword(d32);
        case kTagFloat: return ParamValue::FromFloat(f);
        case kTagDouble: return ParamValue(&d, 8, kTagDouble);
        default: return ParamValue::FromString(text);
        }
    }
};

TEST(ParamConv, WritesConvertToTheBoundTypeAsTheTableSays)
{
    struct TCase {
        const char* what;
        int32_t tag;
        Variant in;
        const char* preset; // text of the setting before the write ("" leaves 0)
        Variant expected;   // ToVariant after the write
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Worked rows: true into an int is -1, 3.9 truncates to 3, and -1.0 into a dword wraps to
    // 4294967295. 300 into a byte is 300 - 256 = 44, and 70000 into a word is 70000 - 65536 =
    // 4464. Text is read from its leading digits, so "12x" gives 12 and "x12" gives nothing. An
    // out-of-range value, or a flag text other than "0" or "1", leaves the preset.
    const std::vector<TCase> cases = {
        {"true into a flag", kTagBool, Variant::FromBool(true), "", Variant::FromBool(true)},
        {"false into a flag", kTagBool, Variant::FromBool(false), "1", Variant::FromBool(false)},
        {"true into an int stores -1", kTagInt, Variant::FromBool(true), "", Variant::FromInt(-1)},
        {"3.9 into int8", kTagInt8, Variant::FromR8(3.9), "", Variant::FromI1(3)},
        {"3.9 into int16", kTagInt16, Variant::FromR8(3.9), "", Variant::FromI2(3)},
        {"3.9 into int", kTagInt, Variant::FromR8(3.9), "", Variant::FromInt(3)},
        {"-1.0 into dword", kTagDword, Variant::FromR8(-1.0), "", Variant::FromUI4(4294967295u)},
        {"NaN into int gives 0", kTagInt, Variant::FromR8(nan), "7", Variant::FromInt(0)},
        {"NaN into a flag gives 1", kTagBool, Variant::FromR8(nan), "", Variant::FromBool(true)},
        {"300 into a byte wraps", kTagUInt8, Variant::FromI4(300), "", Variant::FromUI1(44)},
        {"70000 into a word wraps", kTagUInt16, Variant::FromUI4(70000), "", Variant::FromUI2(4464)},
        {"42 into text abc", kTagString, Variant::FromI4(42), "abc", Variant::FromText("42")},
        {"double into text", kTagString, Variant::FromR8(0.5), "", Variant::FromText("0.5")},
        {"12x into int reads 12", kTagInt, Variant::FromText("12x"), "5", Variant::FromInt(12)},
        {"x12 into int keeps the value", kTagInt, Variant::FromText("x12"), "5", Variant::FromInt(5)},
        {"4294967295 fits a dword", kTagDword, Variant::FromText("4294967295"), "", Variant::FromUI4(4294967295u)},
        {"70000 does not read as a word", kTagUInt16, Variant::FromText("70000"), "9", Variant::FromUI2(9)},
        {"a flag reads only 0 and 1", kTagBool, Variant::FromText("2"), "1", Variant::FromBool(true)},
        {"a flag takes no words", kTagBool, Variant::FromText("false"), "1", Variant::FromBool(true)},
        {"a flag takes 0", kTagBool, Variant::FromText("0"), "1", Variant::FromBool(false)},
        {"a character takes its code", kTagUInt8, Variant::FromText("  A"), "", Variant::FromUI1('A')},
        {"text into a float", kTagFloat, Variant::FromText("2.5"), "", Variant::FromR4(2.5f)},
        {"an unsigned into a double", kTagDouble, Variant::FromUI4(4294967295u), "", Variant::FromR8(4294967295.0)},
        {"an 8-byte integer changes nothing", kTagInt, Variant::FromI8(3), "5", Variant::FromInt(5)},
        {"empty changes nothing", kTagString, Variant(), "abc", Variant::FromText("abc")},
        {"UTF-8 text kept as is", kTagString, Variant::FromText("总召唤"), "", Variant::FromText("总召唤")},
    };
    for (const TCase& c : cases) {
        TSettings s;
        const ParamValue value = s.Bind(c.tag);
        // An empty preset leaves the zeroed member. Otherwise the text is written first, so a
        // write that changes nothing still shows the preset.
        if (*c.preset)
            SetString(value, c.preset);
        SetVariant(value, c.in);
        EXPECT_EQ(ToVariant(value), c.expected) << c.what;
    }
}

TEST(ParamConv, ReadsFollowTheTagOfTheBinding)
{
    TSettings s;
    s.i8 = -2;
    s.u16 = 65535;
    s.f = -7.9f;
    s.d32 = 4294967295u;
    s.text = "-12abc";
    EXPECT_EQ(GetInt(s.Bind(kTagInt8)), -2);
    // Int8 -2 is sign-extended, then read unsigned: 2^32 - 2 = 4294967294.
    EXPECT_EQ(GetUInt(s.Bind(kTagInt8)), 4294967294u);
    // Unsigned 16-bit 65535 is zero-extended, not taken as -1.
    EXPECT_EQ(GetInt(s.Bind(kTagUInt16)), 65535);
    // Float -7.9 truncates toward zero to -7.
    EXPECT_EQ(GetInt(s.Bind(kTagFloat)), -7);
    EXPECT_DOUBLE_EQ(GetDouble(s.Bind(kTagDword)), 4294967295.0);
    // The dword's 32 bits, read as a signed int, give -1.
    EXPECT_EQ(GetInt(s.Bind(kTagDword)), -1);
    // Text is read from its leading number, so "-12abc" gives -12. Text with no leading number
    // gives 0.
    EXPECT_EQ(GetInt(s.Bind(kTagString)), -12);
    EXPECT_DOUBLE_EQ(GetDouble(s.Bind(kTagString)), -12.0);
    s.text = "abc";
    EXPECT_EQ(GetInt(s.Bind(kTagString)), 0);
    EXPECT_EQ(GetString(s.Bind(kTagString)), "abc");
    // GetString of a numeric binding returns empty text rather than formatting the number.
    EXPECT_EQ(GetString(s.Bind(kTagInt)), "");
    EXPECT_EQ(ToVariant(ParamValue()), Variant());
    int32_t raw = 5;
    // Tag 13 gets no conversion here: reading yields an empty Variant, and SetInt leaves the
    // memory untouched.
    EXPECT_EQ(ToVariant(ParamValue(&raw, 4, 13)), Variant());
    SetInt(ParamValue(&raw, 4, 13), 9);
    EXPECT_EQ(raw, 5);
}

TEST(ParamConv, HexDigitsWrapIn32BitsAndCountOtherCharactersFromZero)
{
    // Digits accumulate in 32 bits, so "FFFFFFFF" is -1 and the leading 1 of "1FFFFFFFF" is
    // shifted out. A non-hex character adds its distance from '0'.
    EXPECT_EQ(ParseHexDigits("1f"), 31);
    EXPECT_EQ(ParseHexDigits("FFFFFFFF"), -1);
    EXPECT_EQ(ParseHexDigits("1FFFFFFFF"), -1);
    EXPECT_EQ(ParseHexDigits(""), 0);
    EXPECT_EQ(ParseHexDigits("G"), 'G' - '0');
}

TEST(ParamConv, DoubleToIntegerIsCheckedForEveryValue)
{
    // Infinities give 0. Finite values are reduced mod 2^32, so 2^32 + 5.5 gives 5, and -2.5
    // truncates to -2, stored as 4294967294.
    EXPECT_EQ(TruncateToLow32(std::numeric_limits<double>::infinity()), 0u);
    EXPECT_EQ(TruncateToLow32(-std::numeric_limits<double>::infinity()), 0u);
    EXPECT_EQ(TruncateToLow32(1e300), uint32_t(std::fmod(1e300, 4294967296.0)));
    EXPECT_EQ(TruncateToLow32(4294967296.0 + 5.5), 5u);
    EXPECT_EQ(TruncateToLow32(-2.5), 4294967294u);
}

} // namespace
