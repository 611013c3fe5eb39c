// Variant conversions and the text codecs over arbitrary input: the text of a value
// read from a project file or typed by the user, and raw values of any type code.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/textcodec.h"
#include "framework/variant.h"

namespace {

const uint16_t kTypes[] = {VT_EMPTY, VT_NULL,  VT_I2,  VT_I4,   VT_R4,   VT_R8,   VT_CY,   VT_DATE,  VT_BSTR,
                           VT_DISPATCH, VT_ERROR, VT_BOOL, VT_UNKNOWN, VT_DECIMAL, VT_I1, VT_UI1, VT_UI2, VT_UI4,
                           VT_I8,   VT_UI8,  VT_INT, VT_UINT, VT_LPSTR, VT_LPWSTR, 12, 99};

void ConvertToEveryType(const Variant& source)
{
    for (uint16_t type : kTypes) {
        Variant v = source;
        if (v.ChangeType(type) != VarResult::Ok)
            continue;
        // An integer survives the way through its text.
        if (type == VT_I4 || type == VT_UI8 || type == VT_I8) {
            std::string text;
            Variant back;
            if (v.ToText(text) != VarResult::Ok || Variant::FromText(text).ConvertTo(type, back) != VarResult::Ok ||
                !(back == v))
                std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    ConvertToEveryType(Variant::FromText(text));
    if (size >= 10) {
        uint16_t type = 0;
        uint64_t bits = 0;
        std::memcpy(&type, data, sizeof type);
        std::memcpy(&bits, data + 2, sizeof bits);
        ConvertToEveryType(Variant::Raw(type % 32, bits));
    }

    std::string out;
    Utf8ToCp936(text, out);
    Cp936ToUtf8(text, out);
    Utf16LeToUtf8(text, out);
    std::string wide;
    if (Utf8ToUtf16Le(text, wide) && (!Utf16LeToUtf8(wide, out) || out != text))
        std::abort();
    return 0;
}
