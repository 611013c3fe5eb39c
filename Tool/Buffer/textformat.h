// printf formatting of the common conversions without the C library's stream machinery:
// the description texts are almost all numbers and names in fixed words.
#pragma once

#include <cstdarg>
#include <cstddef>

// Writes the text of format into out, terminated, when every conversion is one of %d %i
// %u %x %X %c %s and %%, with at most the '0' flag, a width and the l length, and the text
// is shorter than size; returns its length. Returns -1 for anything else (a null %s
// included), leaving out unspecified: the caller formats with vsnprintf instead, from its
// own copy of the arguments, since these are taken either way. The text is what vsnprintf
// would write.
int FormatPlain(char* out, size_t size, const char* format, va_list args);

// vsnprintf, its common conversions done by FormatPlain.
int FormatTextV(char* out, size_t size, const char* format, va_list args);
int FormatText(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
