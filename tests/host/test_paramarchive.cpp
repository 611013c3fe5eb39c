// Project-file records against bytes from an independent struct script: texts of every
// length form and the UTF-16 form, values of every tag, variants of every group, trees
// read by position into trees of other shapes, and cut or malformed input.
#include "framework/param.h"
#include "host/params/paramarchive.h"
#include "host/params/paramconv.h"
#include "tests/common/testpath.h"
#include "tests/common/tshark.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace {

// Writes each byte as two lowercase hex digits, the form in which the script's output is compared.
std::string Hex(const std::string& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

// Runs the byte script once, on first use, and keeps its whitespace-separated name and hex pairs
// for all tests.
const std::map<std::string, std::string>& Golden()
{
    static const std::map<std::string, std::string> golden = [] {
        std::map<std::string, std::string> out;
        std::istringstream in(TsharkTest::RunCommand("/usr/bin/python3 " + TestPathArg(CORVEXA_PROJECTBYTES_PY)));
        std::string name, hex;
        while (in >> name >> hex)
            out[name] = hex;
        return out;
    }();
    return golden;
}

// A name the script did not print records a failure and yields an empty string. The comparison
// that follows then fails instead of dereferencing end().
std::string Expected(const char* name)
{
    const auto it = Golden().find(name);
    EXPECT_NE(it, Golden().end()) << name;
    return it == Golden().end() ? std::string() : it->second;
}

TEST(ParamArchive, AnEmptyNodeWritesItsCountAndTagZero)
{
    // The node is reference-counted and is given back with Release at the end.
    CParam* node = new CParam("空");
    CArchive ar;
    SerializeParam(ar, node);
    EXPECT_EQ(Hex(ar.Bytes()), Expected("empty_node"));
    // An empty node is 8 bytes: its child count and a zero tag.
    EXPECT_EQ(ar.Bytes().size(), 8u);
    node->Release();
}

TEST(ParamArchive, ValuesWriteInTheWidthOfTheirTagAndReadBack)
{
    struct TCase {
        const char* name;
        int32_t tag;
        Variant value;
    };
    const std::vector<TCase> cases = {
        {"tag1", kTagBool, Variant::FromBool(true)},        {"tag2", kTagInt8, Variant::FromI1(-3)},
        {"tag3", kTagUInt8, Variant::FromUI1(200)},         {"tag4", kTagInt16, Variant::FromI2(-300)},
        {"tag5", kTagUInt16, Variant::FromUI2(60000)},      {"tag6", kTagInt, Variant::FromInt(-7)},
        {"tag7", kTagUInt, Variant::FromUInt(4000000000u)}, {"tag8", kTagLong, Variant::FromI4(-8)},
        {"tag9", kTagDword, Variant::FromUI4(4294967295u)}, {"tag10", kTagFloat, Variant::FromR4(1.5f)},
        {"tag11", kTagDouble, Variant::FromR8(-2.25)},      {"tag12_abc", kTagString, Variant::FromText("abc")},
    };
    for (const TCase& c : cases) {
        // Eight aligned bytes hold the widest numeric value, a double; text tags bind to a
        // std::string instead.
        alignas(8) char storage[8] = {};
        std::string text;
        const ParamValue binding(c.tag == kTagString ? static_cast<void*>(&text) : storage, 8, c.tag);
        // Puts the case's value into storage through the binding, so what gets written comes from
        // the bound memory.
        SetVariant(binding, c.value);
        CArchive out;
        SerializeParamValue(out, binding);
        EXPECT_EQ(Hex(out.Bytes()), Expected(c.name)) << c.name;

        alignas(8) char again[8] = {};
        std::string textAgain;
        const ParamValue target(c.tag == kTagString ? static_cast<void*>(&textAgain) : again, 8, c.tag);
        CArchive in(out.Bytes());
        SerializeParamValue(in, target);
        EXPECT_EQ(ToVariant(target), c.value) << c.name;
        // Nothing left over shows the reader took exactly the width the writer used for that tag.
        EXPECT_EQ(in.Remaining(), 0u) << c.name;
    }
}

TEST(ParamArchive, TextsTakeTheLengthFormOfTheirSizeAndTheUtf16FormOutsideCp936)
{
    struct TCase {
        const char* name;
        std::string text;
    };
    // The lengths sit on each side of 255 and 65535. As the cut inputs at the end show, a length
    // byte of 0xFF or a 16-bit length of 0xFFFF escapes to a wider length field. The emoji has no
    // code page 936 form, so that text takes the UTF-16 form.
    const std::vector<TCase> cases = {
        {"text254", std::string(254, 'a')},   {"text255", std::string(255, 'a')},
        {"text65533", std::string(65533, 'a')}, {"text65534", std::string(65534, 'a')},
        {"text65535", std::string(65535, 'a')}, {"text_gi", "总召唤"},
        {"text_emoji", "点\xF0\x9F\x98\x80"},
    };
    for (const TCase& c : cases) {
        CArchive out;
        out.WriteText(c.text);
        EXPECT_EQ(Hex(out.Bytes()), Expected(c.name)) << c.name;
        CArchive in(out.Bytes());
        EXPECT_EQ(in.ReadText(), c.text) << c.name;
        EXPECT_EQ(in.Remaining(), 0u);
    }
    // Pins the script itself: a length of 6 means three characters of two bytes each, where UTF-8
    // would need 9 bytes.
    EXPECT_EQ(Expected("text_gi"), "06d7dcd5d9bbbd");
}

TEST(ParamArchive, VariantsWriteByTheirGroupAndReadBackAsTheirType)
{
    struct TCase {
        const char* name;
        Variant value;
    };
    const std::vector<TCase> cases = {
        {"var_empty", Variant()},
        {"var_i2", Variant::FromI2(-5)},
        {"var_i4", Variant::FromI4(70000)},
        {"var_ui1", Variant::FromUI1(7)},
        {"var_ui4", Variant::FromUI4(4294967295u)},
        {"var_r4", Variant::FromR4(0.5f)},
        {"var_r8", Variant::FromR8(3.25)},
        {"var_bool_true", Variant::FromBool(true)},
        {"var_bool_false", Variant::FromBool(false)},
        {"var_bstr", Variant::FromText("遥测")},
        {"var_lpwstr", Variant::FromText("ab", VT_LPWSTR)},
        {"var_date", Variant::FromDate(1.0)},
    };
    for (const TCase& c : cases) {
        Variant value = c.value;
        CArchive out;
        SerializeVariant(out, value);
        EXPECT_EQ(Hex(out.Bytes()), Expected(c.name)) << c.name;
        CArchive in(out.Bytes());
        Variant back;
        SerializeVariant(in, back);
        EXPECT_EQ(back.GetType(), c.value.GetType()) << c.name;
        // For VT_DATE only the type is compared after reading back.
        if (c.value.GetType() != VT_DATE) {
            EXPECT_EQ(back, c.value) << c.name;
        }
    }
}

TEST(ParamArchive, AVariantThatDoesNotFitItsTypeIsAFormatError)
{
    CArchive out;
    // A VT_I2 type is followed by a 32-bit 70000, which does not fit 16 bits, so reading it must
    // raise CArchiveError rather than narrow it.
    out.Write<uint16_t>(VT_I2);
    out.Write<int32_t>(70000);
    CArchive in(out.Bytes());
    Variant value;
    EXPECT_THROW(SerializeVariant(in, value), CArchiveError);
}

// A tree { a: int, b: int, c: text } with its settings.
struct TTree {
    int32_t a = 0, b = 0;
    std::string c;
    // Each child's binding points at a, b or c, so reading the tree writes into these members. The
    // constructor's argument, 0 to 3, sets how many children exist.
    CParam* root = new CParam("根");
    explicit TTree(int children)
    {
        if (children > 0)
            root->AddChild("a", ParamValue::FromInt(a));
        if (children > 1)
            root->AddChild("b", ParamValue::FromInt(b));
        if (children > 2)
            root->AddChild("c", ParamValue::FromString(c));
    }
    ~TTree() { root->Release(); }
};

TEST(ParamArchive, TreesAreReadByPositionAndAWiderStoredTreeIsRefused)
{
    // The stored shape is {a, b}, followed by a marker 0x55 that must be the next thing read.
    TTree stored(2);
    stored.a = 7;
    stored.b = 8;
    CArchive out;
    SerializeParam(out, stored.root);
    out.Write<int32_t>(0x55);

    TTree wider(3);
    wider.c = "keep";
    CArchive in(out.Bytes());
    // Read by position, a and b take 7 and 8, while c lies beyond the stored children and keeps
    // "keep".
    SerializeParam(in, wider.root);
    EXPECT_EQ(wider.a, 7);
    EXPECT_EQ(wider.b, 8);
    EXPECT_EQ(wider.c, "keep");
    EXPECT_EQ(in.Read<int32_t>(), 0x55) << "the next record follows directly";

    TTree narrower(1);
    CArchive again(out.Bytes());
    // A stored tree with more children than the target is refused with a std::runtime_error
    // carrying kTreeMismatch. CArchiveError is caught first so that an archive error still counts
    // as a failure.
    try {
        SerializeParam(again, narrower.root);
        ADD_FAILURE() << "no exception";
    } catch (const CArchiveError&) {
        ADD_FAILURE() << "an archive error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), kTreeMismatch);
    }
}

TEST(ParamArchive, AStoredIntReadIntoATextOrAFlagIsConverted)
{
    int32_t seven = 7;
    CArchive out;
    SerializeParamValue(out, ParamValue::FromInt(seven));
    std::string text = "x";
    bool flag = false;
    CArchive a(out.Bytes()), b(out.Bytes());
    // Both archives read the same stored int 7. Into text it becomes "7"; into a flag the nonzero
    // value gives true.
    SerializeParamValue(a, ParamValue::FromString(text));
    SerializeParamValue(b, ParamValue::FromBool(flag));
    EXPECT_EQ(text, "7");
    EXPECT_TRUE(flag);
}

TEST(ParamArchive, CutOrOversizedInputIsAnArchiveErrorBeforeAnythingIsAllocated)
{
    // Each input declares more than it holds or breaks the text format: a missing length, 5
    // declared with only 2 bytes present, lengths of about 2 GB and 4 GB with no data, the UTF-16
    // mark repeated, and bytes that are not code page 936.
    const std::vector<std::string> inputs = {
        std::string(),                                       // no length
        std::string("\x05" "ab", 3),                         // cut text
        std::string("\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 7),      // a 2 GB text
        std::string("\xFF\xFE\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 9), // a 4 GB UTF-16 text
        std::string("\xFF\xFE\xFF\xFF\xFE\xFF", 6),          // marked twice
        std::string("\x02\x81\x20", 3),                      // not code page 936
    };
    for (const std::string& bytes : inputs) {
        CArchive in(bytes);
        EXPECT_THROW(in.ReadText(), CArchiveError) << Hex(bytes);
    }
    // Two bytes cannot supply an int32.
    CArchive in(std::string("\x01\x00", 2));
    EXPECT_THROW(in.Read<int32_t>(), CArchiveError);
}

} // namespace
