/*
 * Converts frame records to and from one-line text, and turns an imported file's bytes into text.
 * Compile splits a template into literal runs and tokens. ParseFrameLine walks those items left to
 * right, each taking its width from the front of the line and writing into the record or into a
 * broken-down local time that becomes the record's time at the end. FormatFrameLine writes the
 * fixed layout that the default template reads back.
 */
#include "host/filter/frametext.h"

#include <cstdlib>
#include <ctime>

#include "framework/textcodec.h"
#include "host/filter/filtertexts.h"
#include "host/store/recordtext.h"

// Indexed by kind minus one: Compile gives the name at index k the kind k + 1, so the order must
// follow TemplateKind.
const char* const kTemplateTokenNames[kTemplateData] = {"dir", "year", "month", "day", "hour",
                                                        "min", "second", "mill", "summary", "data"};

namespace {

constexpr size_t kPreviewLineEnds = 101;
constexpr int32_t kMicrosPerMilli = 1000;
constexpr int32_t kMicrosPerSecond = 1000000;

// Characters a fixed-width token takes from the line; 0 for the others.
size_t WidthOf(int32_t kind)
{
    switch (kind) {
    case kTemplateDir:
    case kTemplateMonth:
    case kTemplateDay:
    case kTemplateHour:
    case kTemplateMin:
    case kTemplateSecond:
        return 2;
    case kTemplateYear:
        return 4;
    case kTemplateMill:
        return 3;
    default:
        return 0;
    }
}

// The C library's reading of a decimal number: leading blanks and a sign, then digits.
int32_t ReadNumber(std::string_view field)
{
    // Copied first because a string_view need not end in NUL; a field without leading digits reads
    // 0, so "07" gives 7 and "ab" gives 0.
    return int32_t(std::strtol(std::string(field).c_str(), nullptr, 10));
}

bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n' || c == '\0';
}

bool IsUtf8(std::string_view text)
{
    // Lead bytes C0, C1 and F5 and above are refused, as are overlong three- and four-byte forms,
    // surrogates and code points above U+10FFFF.
    size_t i = 0;
    while (i < text.size()) {
        const auto c = uint8_t(text[i]);
        size_t extra = 0;
        uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end fails: E4 B8 as the last two bytes gives i + 2 equal to
        // the size.
        if (i + extra >= text.size())
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = uint8_t(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        if ((extra == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (extra == 3 && (code < 0x10000 || code > 0x10FFFF)))
            return false;
        i += extra + 1;
    }
    return true;
}

} // namespace

bool FrameTextTemplate::Compile(std::string_view text)
{
    m_items.clear();
    m_error = nullptr;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '$') {
            // The first ')' after the '$' closes the token; a '$' not followed by '(' leaves the
            // name empty, which matches no token and fails with kBadToken.
            const size_t close = text.find(')', i);
            if (close == std::string_view::npos) {
                m_error = FilterText::kEndOfText;
                break;
            }
            const std::string_view name =
                i + 1 < text.size() && text[i + 1] == '(' ? text.substr(i + 2, close - i - 2) : std::string_view();
            int32_t kind = kTemplateLiteral;
            for (int32_t k = 0; k < kTemplateData; ++k) {
                if (name == kTemplateTokenNames[k])
                    kind = k + 1;
            }
            if (kind == kTemplateLiteral) {
                m_error = FilterText::kBadToken;
                break;
            }
            m_items.push_back({kind, std::string(name)});
            i = close + 1;
        } else {
            // A literal run needs a following '$', so a template ending in a literal fails with
            // kEndOfText; the default template ends with $(data) and compiles.
            const size_t next = text.find('$', i);
            if (next == std::string_view::npos) {
                m_error = FilterText::kEndOfText;
                break;
            }
            m_items.push_back({kTemplateLiteral, std::string(text.substr(i, next - i))});
            i = next;
        }
    }
    // A failed compile leaves no items rather than a partial template.
    if (m_error != nullptr)
        m_items.clear();
    else if (m_items.empty())
        m_error = FilterText::kEndOfText;
    return m_error == nullptr;
}

bool FrameTextTemplate::GetItem(size_t i, TemplateItem& out) const
{
    if (i >= m_items.size())
        return false;
    out = m_items[i];
    return true;
}

bool ParseFrameLine(std::string_view line, const FrameTextTemplate& format, CDataNode& record)
{
    if (line.empty())
        return false;
    CTimeVal now;
    // Fields the template lacks keep the time now; micros keeps now's microseconds unless $(mill)
    // is read.
    tm fields = now.ToLocalTime();
    int32_t micros = now.m_microseconds;
    std::string_view rest = line;
    const std::vector<TemplateItem>& items = format.m_items;
    for (size_t i = 0; i < items.size(); ++i) {
        const TemplateItem& item = items[i];
        // A literal consumes as many characters as it has without comparing them: the tab in the
        // default template takes whatever single character stands there.
        size_t width = item.kind == kTemplateLiteral ? item.text.size() : WidthOf(item.kind);
        std::string_view field;
        if (item.kind == kTemplateSummary) {
            // A summary runs up to the first occurrence of the next literal, or to the line's end
            // when no literal follows; that literal is then consumed by its own item.
            if (i + 1 < items.size() && items[i + 1].kind == kTemplateLiteral) {
                width = rest.find(items[i + 1].text);
                if (width == std::string_view::npos)
                    return false;
            } else {
                width = rest.size();
            }
        } else if (item.kind == kTemplateData) {
            // Data takes the rest without consuming it, so any item after it reads the same
            // characters again.
            width = 0;
            field = rest;
        }
        if (width > rest.size())
            return false;
        if (item.kind != kTemplateData) {
            field = rest.substr(0, width);
            rest.remove_prefix(width);
        }
        switch (item.kind) {
        // Only "->" gives a downlink; any other two characters, "<-" included, give an uplink.
        case kTemplateDir: record.m_direction = field == "->" ? kDownlink : kUplink; break;
        case kTemplateYear: fields.tm_year = ReadNumber(field) - 1900; break;
        case kTemplateMonth: fields.tm_mon = ReadNumber(field) - 1; break;
        case kTemplateDay: fields.tm_mday = ReadNumber(field); break;
        case kTemplateHour: fields.tm_hour = ReadNumber(field); break;
        case kTemplateMin: fields.tm_min = ReadNumber(field); break;
        case kTemplateSecond: fields.tm_sec = ReadNumber(field); break;
        case kTemplateMill: micros = ReadNumber(field) * kMicrosPerMilli; break;
        case kTemplateSummary: record.m_summary.Assign(field.data(), uint32_t(field.size())); break;
        case kTemplateData: FromHexText(record, field); break;
        default: break;
        }
    }
    // Whole seconds in micros carry into tm_sec and the rest stays as microseconds; $(mill) "045"
    // gives 45000, so nothing carries.
    fields.tm_sec += micros / kMicrosPerSecond;
    CTimeVal time(0, micros % kMicrosPerSecond);
    time.FromLocalTime(fields);
    record.m_time = time;
    return true;
}

std::string FormatFrameLine(const CDataNode& record)
{
    const ShardBufNode hex = ToHexText(record);
    std::string line = record.m_direction == kDownlink ? "->" : "<-";
    line += '\t';
    line += record.m_time.Format();
    line += '\t';
    line.append(record.m_summary.c_str(), record.m_summary.GetLength());
    line += '\t';
    line.append(hex.c_str(), hex.GetLength());
    line += "\r\n";
    return line;
}

std::string DecodeImportText(std::string_view bytes)
{
    static constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (bytes.substr(0, kBom.size()) == kBom)
        bytes.remove_prefix(kBom.size());
    std::string text;
    if (IsUtf8(bytes) || !Cp936ToUtf8(bytes, text))
        text.assign(bytes);
    return text;
}

std::vector<std::string_view> SplitFrameLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    // The loop runs one step past the text so the end closes the last line; CR LF leaves an empty
    // piece between its two ends, dropped by the length test, so "a\r\nb" gives "a" and "b".
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !IsLineEnd(text[i]))
            continue;
        if (i > start)
            lines.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    return lines;
}

std::string_view PreviewFrameText(std::string_view text)
{
    size_t ends = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsLineEnd(text[i]) && ++ends == kPreviewLineEnds)
            return text.substr(0, i + 1);
    }
    return text;
}
