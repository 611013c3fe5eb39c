// Workbook base (see workbook.h): the format by content and the cell texts.
#include "host/pointtable/workbook.h"

#include "host/pointtable/pointtabletexts.h"
#include "host/pointtable/xlsreader.h"
#include "host/pointtable/xlsxreader.h"

#include <QDate>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <sys/stat.h>

namespace {

// Open compares the first eight bytes of the file with this signature, and all eight must match
// before the ".xls" reader is tried.
constexpr unsigned char kCompoundMagic[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// Only these four bytes must match before the ".xlsx" reader is tried.
constexpr unsigned char kZipMagic[] = {'P', 'K', 3, 4};
constexpr double kSecondsPerDay = 86400.0;
// Serial 60 is the 29th of February 1900 that the 1900 date system counts but never was.
constexpr double kFirstTrueSerial = 61.0;
constexpr double kLastSerial = 2958466.0; // 10000-01-01

} // namespace

// The first vsnprintf only measures the text, and it runs on a copy because that call consumes the
// argument list. The second call formats into a string of exactly that size. An encoding error (a
// negative length) or empty output gives an empty string.
std::string FormatText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? size_t(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    return text;
}

// The reader is chosen by the leading bytes and never by the file name. A file shorter than four
// bytes, or one that matches neither signature, ends with the unknown-format text.
std::unique_ptr<CWorkbook> CWorkbook::Open(const std::string& path, std::string& error)
{
    unsigned char magic[sizeof kCompoundMagic] = {};
    // Only a regular file: a pipe or a device would block the reading.
    struct stat info = {};
    std::ifstream file;
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        file.open(path, std::ios::binary);
    if (!file.is_open()) {
        error = FormatText(PointTableTexts::kCannotOpen, path.c_str());
        return nullptr;
    }
    // A short read is not an error here: got holds how many bytes arrived, and each signature test
    // checks it first.
    file.read(reinterpret_cast<char*>(magic), sizeof magic);
    const size_t got = size_t(file.gcount());
    file.close();
    if (got == sizeof magic && std::memcmp(magic, kCompoundMagic, sizeof kCompoundMagic) == 0)
        return CXlsWorkbook::Open(path, error);
    if (got >= sizeof kZipMagic && std::memcmp(magic, kZipMagic, sizeof kZipMagic) == 0)
        return CXlsxWorkbook::Open(path, error);
    error = FormatText(PointTableTexts::kUnknownFormat, path.c_str());
    return nullptr;
}

// Whole values print with no fraction, so 3.0 gives "3" and 1e20 gives all twenty-one digits.
// Other values keep up to 15 significant digits, so 0.1 gives "0.1". Infinities and NaN use the %g
// spelling.
std::string CWorkbook::NumberText(double value)
{
    if (!std::isfinite(value))
        return FormatText("%g", value);
    if (value == std::trunc(value))
        return FormatText("%.0f", value);
    return FormatText("%.15g", value);
}

std::string CWorkbook::DateText(double serial, bool date1904)
{
    if (!std::isfinite(serial) || serial < 0 || serial >= kLastSerial)
        return {};
    // The fraction of a day is rounded to whole seconds. A fraction within half a second of
    // midnight rounds to 86400 and carries into the next day, so 1.999999 gives day 2 at 00:00:00.
    double days = std::floor(serial);
    int seconds = int(std::lround((serial - days) * kSecondsPerDay));
    if (seconds >= int(kSecondsPerDay)) {
        seconds -= int(kSecondsPerDay);
        days += 1;
    }
    const QTime time = QTime(0, 0).addSecs(seconds);
    const QString clock = time.toString(QStringLiteral("HH:mm:ss"));
    // A serial below 1 is a bare time of day.
    if (days == 0)
        return clock.toStdString();
    // In the 1900 system, serials below 61 count from 1899-12-31, so serial 1 is 1900-01-01. From
    // 61 on they count from 1899-12-30, so 61 is 1900-03-01. The 1904 system counts from
    // 1904-01-01 throughout.
    const QDate epoch = date1904 ? QDate(1904, 1, 1) : days < kFirstTrueSerial ? QDate(1899, 12, 31)
                                                                                : QDate(1899, 12, 30);
    const QDate date = epoch.addDays(qint64(days));
    // With the 1904 epoch, a serial just below kLastSerial lands past 9999, and only this check
    // catches it.
    if (!date.isValid() || date.year() > 9999)
        return {};
    const QString day = date.toString(QStringLiteral("yyyy-MM-dd"));
    // A date with no seconds prints as the date alone, with no clock.
    return (seconds == 0 ? day : day + QLatin1Char(' ') + clock).toStdString();
}
