// The host's conversions of a parameter binding: the bound setting read as, or written
// from, an integer, a floating-point number, text or a Variant, whatever its own type.
// Reads never fail (what does not read gives 0); a write whose text does not read, or a
// binding of an unknown tag, leaves the setting as it was. Texts are UTF-8.
// Threads: the caller's; a write is a plain memory write into the plug-in's object, so
// callers write only while the plug-in does not use the setting (the protocol stopped).
#pragma once

#include "framework/paramvalue.h"
#include "framework/variant.h"

#include <cstdint>
#include <string>

int32_t GetInt(const ParamValue& value);
uint32_t GetUInt(const ParamValue& value);
double GetDouble(const ParamValue& value);
// The text of a text binding; empty for any other tag.
std::string GetString(const ParamValue& value);
Variant ToVariant(const ParamValue& value);

const ParamValue& SetInt(const ParamValue& value, int32_t number);
const ParamValue& SetUInt(const ParamValue& value, uint32_t number);
const ParamValue& SetDouble(const ParamValue& value, double number);
const ParamValue& SetString(const ParamValue& value, const std::string& text);
const ParamValue& SetVariant(const ParamValue& value, const Variant& variant);

// Hexadecimal digits read in 32-bit arithmetic that wraps; 'A' to 'F' in either case
// count 10 to 15 and any other character counts as its code minus that of '0'.
int32_t ParseHexDigits(const std::string& text);

// The low 32 bits of a double truncated toward zero; NaN and the infinities give 0.
uint32_t TruncateToLow32(double number);
