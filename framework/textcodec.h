// Text conversion at the edges of the stored formats: text is UTF-8 in memory, code page
// 936 (GBK) or UTF-16LE only inside the files whose layout asks for it. A conversion
// that meets a byte sequence it cannot convert fails and leaves out unchanged.
#pragma once

#include <string>
#include <string_view>

bool Utf8ToCp936(std::string_view utf8, std::string& out);
bool Cp936ToUtf8(std::string_view cp936, std::string& out);
// UTF-16LE as bytes, two per code unit, low byte first.
bool Utf8ToUtf16Le(std::string_view utf8, std::string& out);
bool Utf16LeToUtf8(std::string_view utf16le, std::string& out);
