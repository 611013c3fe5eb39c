/*
 * Checks Variant's type changes against the Automation rules: halves round to even, currency is
 * scaled by 10000, text is parsed and printed in the C locale, and dates count days with day 1
 * being 1899-12-31. One parameterised test runs a table of cases for each group (rounding, text
 * input, text output, numbers, special types). Each case gives a source value and a target code,
 * plus either the expected value or the failure result; a failure must leave the value unchanged.
 * Separate tests cover raw bits read by type width, typed readers, process locale, date round
 * trips and copying.
 */
#include "framework/variant.h"
#include "tests/common/tempfolder.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// One ChangeType case. what names the case in the test output, from is the value before the
// change, to is the target type code, and result is the expected outcome.
struct ChangeCase {
    const char* what;
    Variant from;
    uint16_t to;
    VarResult result;
    Variant expected; // ignored unless the result is Ok
};

// gtest finds this overload by argument-dependent lookup and prints a failing parameter by its
// name rather than as raw bytes.
void PrintTo(const ChangeCase& c, std::ostream* os)
{
    *os << c.what;
}

class VariantChangeType : public testing::TestWithParam<ChangeCase> {};

Variant Text(const char* text)
{
    return Variant::FromText(text);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

TEST_P(VariantChangeType, FollowsTheAutomationRules)
{
    const ChangeCase& c = GetParam();
    Variant v = c.from;
    // ChangeType works in place on the copy, so c.from stays as the reference for the failure
    // check below.
    const VarResult result = v.ChangeType(c.to);
    ASSERT_EQ(result, c.result);
    if (result == VarResult::Ok) {
        EXPECT_EQ(v.GetType(), c.expected.GetType());
        // The streamed readers show the value through several getters, because a mismatch may lie
        // in any of them.
        EXPECT_EQ(v, c.expected) << "int " << v.GetInt() << " uint " << v.GetUInt() << " double " << v.GetDouble()
                                 << " text '" << v.GetText() << "'";
    } else {
        EXPECT_EQ(v, c.from) << "a failed conversion leaves the value";
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rounding, VariantChangeType, testing::Values(
    ChangeCase{"0.4 to I4", Variant::FromR8(0.4), VT_I4, VarResult::Ok, Variant::FromI4(0)},
    ChangeCase{"0.5 to I4", Variant::FromR8(0.5), VT_I4, VarResult::Ok, Variant::FromI4(0)},
    ChangeCase{"1.5 to I4", Variant::FromR8(1.5), VT_I4, VarResult::Ok, Variant::FromI4(2)},
    ChangeCase{"2.5 to I4", Variant::FromR8(2.5), VT_I4, VarResult::Ok, Variant::FromI4(2)},
    ChangeCase{"-0.5 to I4", Variant::FromR8(-0.5), VT_I4, VarResult::Ok, Variant::FromI4(0)},
    ChangeCase{"-1.5 to INT", Variant::FromR8(-1.5), VT_INT, VarResult::Ok, Variant::FromInt(-2)},
    ChangeCase{"-2.5 to I4", Variant::FromR8(-2.5), VT_I4, VarResult::Ok, Variant::FromI4(-2)},
    ChangeCase{"2.6 to UI1", Variant::FromR8(2.6), VT_UI1, VarResult::Ok, Variant::FromUI1(3)},
    ChangeCase{"R4 3.5 to I2", Variant::FromR4(3.5f), VT_I2, VarResult::Ok, Variant::FromI2(4)},
    ChangeCase{"I4 max plus 0.4", Variant::FromR8(2147483647.4), VT_I4, VarResult::Ok, Variant::FromI4(2147483647)},
    ChangeCase{"I4 max plus 0.5", Variant::FromR8(2147483647.5), VT_I4, VarResult::Overflow, Variant()},
    ChangeCase{"I4 min minus 0.5", Variant::FromR8(-2147483648.5), VT_I4, VarResult::Ok, Variant::FromI4(INT32_MIN)},
    ChangeCase{"NaN to I4", Variant::FromR8(kNaN), VT_I4, VarResult::Overflow, Variant()},
    ChangeCase{"-0.4 to UI4", Variant::FromR8(-0.4), VT_UI4, VarResult::Ok, Variant::FromUI4(0)},
    ChangeCase{"-0.6 to UI4", Variant::FromR8(-0.6), VT_UI4, VarResult::Overflow, Variant()},
    ChangeCase{"2^63 to I8", Variant::FromR8(9223372036854775808.0), VT_I8, VarResult::Overflow, Variant()},
    ChangeCase{"2^63 to UI8", Variant::FromR8(9223372036854775808.0), VT_UI8, VarResult::Ok,
               Variant::FromUI8(9223372036854775808ull)},
    ChangeCase{"CY 2.5 to I4", Variant::FromCy(25000), VT_I4, VarResult::Ok, Variant::FromI4(2)},
    ChangeCase{"CY 1.5 to I4", Variant::FromCy(15000), VT_I4, VarResult::Ok, Variant::FromI4(2)},
    ChangeCase{"CY -1.5 to I4", Variant::FromCy(-15000), VT_I4, VarResult::Ok, Variant::FromI4(-2)},
    ChangeCase{"CY -0.5 to I4", Variant::FromCy(-5000), VT_I4, VarResult::Ok, Variant::FromI4(0)},
    ChangeCase{"R8 to CY rounds", Variant::FromR8(1.23456), VT_CY, VarResult::Ok, Variant::FromCy(12346)},
    ChangeCase{"I4 to CY", Variant::FromI4(3), VT_CY, VarResult::Ok, Variant::FromCy(30000)},
    ChangeCase{"I8 max to CY", Variant::FromI8(INT64_MAX), VT_CY, VarResult::Overflow, Variant()}));

INSTANTIATE_TEST_SUITE_P(Text, VariantChangeType, testing::Values(
    ChangeCase{"'0.4' to I4", Text("0.4"), VT_I4, VarResult::Ok, Variant::FromI4(0)},
    ChangeCase{"'0.5' to I4", Text("0.5"), VT_I4, VarResult::Ok, Variant::FromI4(0)},
    ChangeCase{"'1.5' to I4", Text("1.5"), VT_I4, VarResult::Ok, Variant::FromI4(2)},
    ChangeCase{"'2.5' to I4", Text("2.5"), VT_I4, VarResult::Ok, Variant::FromI4(2)},
    ChangeCase{"'-0.5' to I4", Text("-0.5"), VT_I4, VarResult::Ok, Variant::FromI4(0)},
    ChangeCase{"'-17' to I4", Text("-17"), VT_I4, VarResult::Ok, Variant::FromI4(-17)},
    ChangeCase{"'-17' to UI4", Text("-17"), VT_UI4, VarResult::Overflow, Variant()},
    ChangeCase{"'-17' to R8", Text("-17"), VT_R8, VarResult::Ok, Variant::FromR8(-17.0)},
    ChangeCase{"' 42 ' to INT", Text(" 42 "), VT_INT, VarResult::Ok, Variant::FromInt(42)},
    ChangeCase{"'+7' to I2", Text("+7"), VT_I2, VarResult::Ok, Variant::FromI2(7)},
    ChangeCase{"'1e3' to I4", Text("1e3"), VT_I4, VarResult::Ok, Variant::FromI4(1000)},
    ChangeCase{"'.5' to R8", Text(".5"), VT_R8, VarResult::Ok, Variant::FromR8(0.5)},
    ChangeCase{"'0.1' to R8", Text("0.1"), VT_R8, VarResult::Ok, Variant::FromR8(0.1)},
    ChangeCase{"'1e400' to R8", Text("1e400"), VT_R8, VarResult::Overflow, Variant()},
    ChangeCase{"'1e-400' to R8", Text("1e-400"), VT_R8, VarResult::Ok, Variant::FromR8(0.0)},
    ChangeCase{"'300' to UI1", Text("300"), VT_UI1, VarResult::Overflow, Variant()},
    ChangeCase{"UI8 max text", Text("18446744073709551615"), VT_UI8, VarResult::Ok, Variant::FromUI8(UINT64_MAX)},
    ChangeCase{"I8 min text", Text("-9223372036854775808"), VT_I8, VarResult::Ok, Variant::FromI8(INT64_MIN)},
    ChangeCase{"'abc' to I4", Text("abc"), VT_I4, VarResult::TypeMismatch, Variant()},
    ChangeCase{"'12abc' to I4", Text("12abc"), VT_I4, VarResult::TypeMismatch, Variant()},
    ChangeCase{"'' to I4", Text(""), VT_I4, VarResult::TypeMismatch, Variant()},
    ChangeCase{"'1,5' to R8", Text("1,5"), VT_R8, VarResult::TypeMismatch, Variant()},
    ChangeCase{"'inf' to R8", Text("inf"), VT_R8, VarResult::TypeMismatch, Variant()},
    ChangeCase{"'1e' to R8", Text("1e"), VT_R8, VarResult::TypeMismatch, Variant()},
    ChangeCase{"'-' to R8", Text("-"), VT_R8, VarResult::TypeMismatch, Variant()},
    ChangeCase{"'True' to BOOL", Text("True"), VT_BOOL, VarResult::Ok, Variant::FromBool(true)},
    ChangeCase{"'false' to BOOL", Text("false"), VT_BOOL, VarResult::Ok, Variant::FromBool(false)},
    ChangeCase{"'0' to BOOL", Text("0"), VT_BOOL, VarResult::Ok, Variant::FromBool(false)},
    ChangeCase{"'2' to BOOL", Text("2"), VT_BOOL, VarResult::Ok, Variant::FromBool(true)},
    ChangeCase{"'yes' to BOOL", Text("yes"), VT_BOOL, VarResult::TypeMismatch, Variant()},
    ChangeCase{"BSTR to LPWSTR", Text("遥测"), VT_LPWSTR, VarResult::Ok, Variant::FromText("遥测", VT_LPWSTR)},
    ChangeCase{"LPSTR to BSTR", Variant::FromText("分", VT_LPSTR), VT_BSTR, VarResult::Ok, Text("分")},
    ChangeCase{"date text to DATE", Text("2012-03-04 08:30:00"), VT_DATE, VarResult::Ok,
               Variant::FromDate(40972.0 + 8.5 / 24.0)},
    ChangeCase{"bad date text", Text("2012-02-30"), VT_DATE, VarResult::TypeMismatch, Variant()}));

INSTANTIATE_TEST_SUITE_P(ToText, VariantChangeType, testing::Values(
    ChangeCase{"I4", Variant::FromI4(-5), VT_BSTR, VarResult::Ok, Text("-5")},
    ChangeCase{"UI4", Variant::FromUI4(4294967295u), VT_BSTR, VarResult::Ok, Text("4294967295")},
    ChangeCase{"R8 20.5", Variant::FromR8(20.5), VT_BSTR, VarResult::Ok, Text("20.5")},
    ChangeCase{"R8 100", Variant::FromR8(100.0), VT_BSTR, VarResult::Ok, Text("100")},
    ChangeCase{"R8 0.1+0.2", Variant::FromR8(0.1 + 0.2), VT_BSTR, VarResult::Ok, Text("0.3")},
    ChangeCase{"R8 1e21", Variant::FromR8(1e21), VT_BSTR, VarResult::Ok, Text("1E+21")},
    ChangeCase{"R8 1e-5", Variant::FromR8(1e-5), VT_BSTR, VarResult::Ok, Text("1E-05")},
    ChangeCase{"R4 0.1", Variant::FromR4(0.1f), VT_BSTR, VarResult::Ok, Text("0.1")},
    ChangeCase{"BOOL true", Variant::FromBool(true), VT_BSTR, VarResult::Ok, Text("-1")},
    ChangeCase{"BOOL false", Variant::FromBool(false), VT_BSTR, VarResult::Ok, Text("0")},
    ChangeCase{"CY", Variant::FromCy(12345), VT_BSTR, VarResult::Ok, Text("1.2345")},
    ChangeCase{"CY negative half", Variant::FromCy(-5000), VT_BSTR, VarResult::Ok, Text("-0.5")},
    ChangeCase{"CY whole", Variant::FromCy(70000), VT_BSTR, VarResult::Ok, Text("7")},
    ChangeCase{"DATE", Variant::FromDate(40972.0 + 8.5 / 24.0), VT_BSTR, VarResult::Ok, Text("2012-03-04 08:30:00")},
    ChangeCase{"DATE day only", Variant::FromDate(1.0), VT_BSTR, VarResult::Ok, Text("1899-12-31")},
    ChangeCase{"DATE time only", Variant::FromDate(0.5), VT_BSTR, VarResult::Ok, Text("12:00:00")},
    ChangeCase{"DATE before the epoch", Variant::FromDate(-1.25), VT_BSTR, VarResult::Ok, Text("1899-12-29 06:00:00")},
    ChangeCase{"DATE out of range", Variant::FromDate(1e300), VT_BSTR, VarResult::Overflow, Variant()},
    ChangeCase{"EMPTY", Variant(), VT_BSTR, VarResult::Ok, Text("")},
    ChangeCase{"UI4 to LPSTR", Variant::FromUI4(7), VT_LPSTR, VarResult::Ok, Variant::FromText("7", VT_LPSTR)}));

INSTANTIATE_TEST_SUITE_P(Numbers, VariantChangeType, testing::Values(
    ChangeCase{"BOOL true to I4", Variant::FromBool(true), VT_I4, VarResult::Ok, Variant::FromI4(-1)},
    ChangeCase{"BOOL true to R8", Variant::FromBool(true), VT_R8, VarResult::Ok, Variant::FromR8(-1.0)},
    ChangeCase{"INT -1 to BOOL", Variant::FromInt(-1), VT_BOOL, VarResult::Ok, Variant::FromBool(true)},
    ChangeCase{"INT 0 to BOOL", Variant::FromInt(0), VT_BOOL, VarResult::Ok, Variant::FromBool(false)},
    ChangeCase{"I4 5 to BOOL", Variant::FromI4(5), VT_BOOL, VarResult::Ok, Variant::FromBool(true)},
    ChangeCase{"R8 0.5 to BOOL", Variant::FromR8(0.5), VT_BOOL, VarResult::Ok, Variant::FromBool(true)},
    ChangeCase{"R8 NaN to BOOL", Variant::FromR8(kNaN), VT_BOOL, VarResult::Ok, Variant::FromBool(true)},
    ChangeCase{"UI4 address to I4", Variant::FromUI4(0x4001), VT_I4, VarResult::Ok, Variant::FromI4(0x4001)},
    ChangeCase{"UI4 max to I4", Variant::FromUI4(UINT32_MAX), VT_I4, VarResult::Overflow, Variant()},
    ChangeCase{"I4 -5 to UI4", Variant::FromI4(-5), VT_UI4, VarResult::Overflow, Variant()},
    ChangeCase{"I4 300 to UI1", Variant::FromI4(300), VT_UI1, VarResult::Overflow, Variant()},
    ChangeCase{"I4 -128 to I1", Variant::FromI4(-128), VT_I1, VarResult::Ok, Variant::FromI1(-128)},
    ChangeCase{"I4 to UINT", Variant::FromI4(77), VT_UINT, VarResult::Ok, Variant::FromUInt(77)},
    ChangeCase{"UI8 max to I8", Variant::FromUI8(UINT64_MAX), VT_I8, VarResult::Overflow, Variant()},
    ChangeCase{"I8 min to R8", Variant::FromI8(INT64_MIN), VT_R8, VarResult::Ok, Variant::FromR8(-9223372036854775808.0)},
    ChangeCase{"INT to R8", Variant::FromInt(20), VT_R8, VarResult::Ok, Variant::FromR8(20.0)},
    ChangeCase{"R8 to R4", Variant::FromR8(0.1), VT_R4, VarResult::Ok, Variant::FromR4(0.1f)},
    ChangeCase{"R8 1e39 to R4", Variant::FromR8(1e39), VT_R4, VarResult::Overflow, Variant()},
    ChangeCase{"R8 to DATE", Variant::FromR8(2.0), VT_DATE, VarResult::Ok, Variant::FromDate(2.0)},
    ChangeCase{"R8 past DATE", Variant::FromR8(3e6), VT_DATE, VarResult::Overflow, Variant()},
    ChangeCase{"R8 to DECIMAL", Variant::FromR8(1.25), VT_DECIMAL, VarResult::Ok, Variant::FromDecimal(1.25)},
    ChangeCase{"DECIMAL to I4", Variant::FromDecimal(2.5), VT_I4, VarResult::Ok, Variant::FromI4(2)},
    // What a project file does with each stored type: signed ones as I4, unsigned ones as
    // UI4, reals as R8, BOOL as INT.
    ChangeCase{"I1 to I4", Variant::FromI1(-7), VT_I4, VarResult::Ok, Variant::FromI4(-7)},
    ChangeCase{"I2 to I4", Variant::FromI2(-300), VT_I4, VarResult::Ok, Variant::FromI4(-300)},
    ChangeCase{"I8 to I4", Variant::FromI8(-40000), VT_I4, VarResult::Ok, Variant::FromI4(-40000)},
    ChangeCase{"I8 beyond I4", Variant::FromI8(int64_t(1) << 40), VT_I4, VarResult::Overflow, Variant()},
    ChangeCase{"UI2 to UI4", Variant::FromUI2(65535), VT_UI4, VarResult::Ok, Variant::FromUI4(65535)},
    ChangeCase{"UINT to UI4", Variant::FromUInt(9), VT_UI4, VarResult::Ok, Variant::FromUI4(9)},
    ChangeCase{"UI8 to UI4", Variant::FromUI8(123), VT_UI4, VarResult::Ok, Variant::FromUI4(123)},
    ChangeCase{"R4 to R8", Variant::FromR4(0.5f), VT_R8, VarResult::Ok, Variant::FromR8(0.5)},
    ChangeCase{"BOOL to INT", Variant::FromBool(true), VT_INT, VarResult::Ok, Variant::FromInt(-1)},
    ChangeCase{"UI4 to I4 back to UI4", Variant::FromI4(16385), VT_UI4, VarResult::Ok, Variant::FromUI4(16385)}));

INSTANTIATE_TEST_SUITE_P(SpecialTypes, VariantChangeType, testing::Values(
    ChangeCase{"EMPTY to I4", Variant(), VT_I4, VarResult::Ok, Variant::FromI4(0)},
    ChangeCase{"EMPTY to R8", Variant(), VT_R8, VarResult::Ok, Variant::FromR8(0.0)},
    ChangeCase{"EMPTY to BOOL", Variant(), VT_BOOL, VarResult::Ok, Variant::FromBool(false)},
    ChangeCase{"EMPTY to NULL", Variant(), VT_NULL, VarResult::Ok, Variant::Null()},
    ChangeCase{"NULL to I4", Variant::Null(), VT_I4, VarResult::TypeMismatch, Variant()},
    ChangeCase{"NULL to BSTR", Variant::Null(), VT_BSTR, VarResult::TypeMismatch, Variant()},
    ChangeCase{"I4 to NULL", Variant::FromI4(1), VT_NULL, VarResult::TypeMismatch, Variant()},
    ChangeCase{"I4 to EMPTY", Variant::FromI4(1), VT_EMPTY, VarResult::Ok, Variant()},
    ChangeCase{"DISPATCH keeps its bits", Variant::Raw(VT_DISPATCH, 0x1234), VT_DISPATCH, VarResult::Ok,
               Variant::Raw(VT_DISPATCH, 0x1234)},
    ChangeCase{"DISPATCH to I4", Variant::Raw(VT_DISPATCH, 0x1234), VT_I4, VarResult::TypeMismatch, Variant()},
    ChangeCase{"I4 to UNKNOWN", Variant::FromI4(1), VT_UNKNOWN, VarResult::TypeMismatch, Variant()},
    ChangeCase{"ERROR to I4", Variant::FromError(5), VT_I4, VarResult::TypeMismatch, Variant()},
    ChangeCase{"unknown source code", Variant::Raw(12, 0), VT_I4, VarResult::BadType, Variant()},
    ChangeCase{"unknown target code", Variant::FromI4(1), 99, VarResult::BadType, Variant()}));
// clang-format on

TEST(Variant, RawBitsReadByTheWidthOfTheType)
{
    // Raw bits are cut to the type's width and sign-extended: 0x180 as I1 keeps the low byte 0x80,
    // which reads as -128.
    EXPECT_EQ(Variant::Raw(VT_I2, 0xFFFF).GetInt(), -1);
    EXPECT_EQ(Variant::Raw(VT_I1, 0x180).GetInt(), -128);
    EXPECT_EQ(Variant::Raw(VT_UI1, 0x1FF).GetUInt(), 0xFFu);
    EXPECT_EQ(Variant::Raw(VT_BOOL, 0xFFFF).GetBool(), true);
    // Each getter answers only for its own kind of type; the others get 0 or empty text.
    EXPECT_EQ(Variant::FromI4(-3).GetUInt(), 0u) << "a signed type reads as 0 through GetUInt";
    EXPECT_EQ(Variant::FromR8(1.5).GetInt(), 0);
    EXPECT_EQ(Variant::Raw(VT_BSTR, 7).GetText(), "");
    EXPECT_EQ(Variant::Raw(VT_UNKNOWN, 0xABCD).GetUInt(), 0xABCDu);
    // The upper 32 bits are dropped, so the value compares equal to a plain I4 5.
    EXPECT_EQ(Variant::Raw(VT_I4, 0xFFFFFFFF00000005ull), Variant::FromI4(5)) << "bits above the type are not kept";
    EXPECT_EQ(Variant::Raw(VT_R4, std::bit_cast<uint32_t>(1.5f)).GetDouble(), 1.5);
}

TEST(Variant, StoredBooleanComesBackFromItsInteger)
{
    // A project file keeps a VT_BOOL as an int32 that is read back as VT_INT and then
    // changed to the stored type.
    Variant read = Variant::FromInt(-1);
    ASSERT_EQ(read.ChangeType(VT_BOOL), VarResult::Ok);
    EXPECT_TRUE(read.GetBool());
    // A true BOOL read through GetInt gives VARIANT_TRUE, the same -1 the file stored.
    EXPECT_EQ(read.GetInt(), VARIANT_TRUE);
}

// Each To* reader writes its output only on Ok, so a failed read leaves the caller's variable as
// it was.
TEST(Variant, TypedReadersWriteOnlyOnSuccess)
{
    int32_t i = 99;
    EXPECT_EQ(Text("x").ToInt32(i), VarResult::TypeMismatch);
    EXPECT_EQ(i, 99);
    EXPECT_EQ(Variant::FromR8(2.5).ToInt32(i), VarResult::Ok);
    EXPECT_EQ(i, 2);

    uint32_t u = 1;
    EXPECT_EQ(Variant::FromI4(-1).ToUInt32(u), VarResult::Overflow);
    EXPECT_EQ(u, 1u);
    EXPECT_EQ(Text("16385").ToUInt32(u), VarResult::Ok);
    EXPECT_EQ(u, 16385u);

    double d = 0;
    EXPECT_EQ(Variant::FromI4(7).ToDouble(d), VarResult::Ok);
    EXPECT_EQ(d, 7.0);
    bool b = false;
    EXPECT_EQ(Variant::FromInt(1).ToBool(b), VarResult::Ok);
    EXPECT_TRUE(b);
    std::string text;
    EXPECT_EQ(Variant::FromR8(-0.25).ToText(text), VarResult::Ok);
    EXPECT_EQ(text, "-0.25");
    EXPECT_EQ(Variant::Null().ToText(text), VarResult::TypeMismatch);
    EXPECT_EQ(text, "-0.25");
}

// Builds a German locale (decimal comma) into a private folder; false when the locale
// sources are not installed.
bool UseGermanLocale()
{
    // A unique temporary folder holds the compiled locale; an empty path means it could not be
    // made.
    const std::string folder = MakeTempFolder("corvexa-locale");
    if (folder.empty())
        return false;
    const std::string command =
        std::string("localedef -i de_DE -f UTF-8 ") + folder + "/de_DE.UTF-8 >/dev/null 2>&1";
    const bool built = std::system(command.c_str()) == 0;
    // LOCPATH makes the C library look for locales in the private folder rather than the system's.
    setenv("LOCPATH", folder.c_str(), 1);
    // Once loaded, the locale no longer needs its files.
    const bool loaded = built && std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    // The folder is removed whatever the outcome, so nothing is left behind.
    std::filesystem::remove_all(folder);
    return loaded;
}

TEST(Variant, TextIsReadAndWrittenInTheCLocaleWhateverTheProcessLocale)
{
    if (!UseGermanLocale())
        GTEST_SKIP() << "no locale with a decimal comma can be built here";
    // The process-locale output is captured before the C locale comes back, so it shows the
    // decimal comma that was in force.
    char check[16];
    std::snprintf(check, sizeof check, "%.1f", 1.5);
    Variant v = Text("1.5");
    const VarResult parsed = v.ChangeType(VT_R8);
    std::string text;
    const VarResult printed = Variant::FromR8(2.25).ToText(text);
    // The C locale is restored before any assertion, so an ASSERT that returns early cannot leave
    // the German locale in place for later tests.
    std::setlocale(LC_ALL, "C");
    ASSERT_STREQ(check, "1,5") << "the locale is in force";
    EXPECT_EQ(parsed, VarResult::Ok);
    EXPECT_EQ(v.GetDouble(), 1.5);
    EXPECT_EQ(printed, VarResult::Ok);
    EXPECT_EQ(text, "2.25");
}

TEST(Variant, DateTextRoundTrips)
{
    // Each date is printed, parsed back and compared. The 1e-9 tolerance covers the day fraction
    // lost to whole seconds in the text.
    for (const double date : {40972.0 + 8.5 / 24.0, 1.0, 0.75, -1.25, 2958465.0, -657434.0}) {
        std::string text;
        ASSERT_EQ(Variant::FromDate(date).ToText(text), VarResult::Ok);
        Variant back = Text(text.c_str());
        ASSERT_EQ(back.ChangeType(VT_DATE), VarResult::Ok) << text;
        EXPECT_NEAR(back.GetDouble(), date, 1e-9) << text;
    }
}

TEST(Variant, CopiesAreIndependent)
{
    // The text is changed on the copy b, then a is cleared; each side must keep its own text.
    Variant a = Text("0->1描述");
    Variant b = a;
    b = Text("other");
    EXPECT_EQ(a.GetText(), "0->1描述");
    a.Clear();
    EXPECT_EQ(a.GetType(), VT_EMPTY);
    EXPECT_EQ(b.GetText(), "other");
}
