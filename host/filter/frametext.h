// Frames as text, one per line. The export line is fixed: direction ("->" for downlink,
// "<-" otherwise), tab, local time "YYYY-MM-DD hh:mm:ss:mmm", tab, summary, tab, bytes as
// blank-separated upper-case hexadecimal pairs each led by a blank, CR LF. Lines are read
// back by a user-editable template of literal runs and tokens $(dir), $(year), $(month),
// $(day), $(hour), $(min), $(second), $(mill), $(summary), $(data); the default template
// reads the export line.
//
// Text is UTF-8 in memory; DecodeImportText turns the bytes of an imported file into it.
// No state beyond the objects, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Tool/Buffer/datanode.h"

enum TemplateKind : int32_t {
    kTemplateLiteral = 0,
    kTemplateDir = 1,
    kTemplateYear = 2,
    kTemplateMonth = 3,
    kTemplateDay = 4,
    kTemplateHour = 5,
    kTemplateMin = 6,
    kTemplateSecond = 7,
    kTemplateMill = 8,
    kTemplateSummary = 9,
    kTemplateData = 10,
};

inline constexpr char kDefaultFrameTemplate[] =
    "$(dir)\t$(year)-$(month)-$(day) $(hour):$(min):$(second):$(mill)\t$(summary)\t$(data)";

struct TemplateItem {
    int32_t kind = kTemplateLiteral;
    std::string text; // the literal's characters, or the token's name
};

// The token names, in the order of their kinds from kTemplateDir on.
extern const char* const kTemplateTokenNames[kTemplateData];

class FrameTextTemplate {
public:
    // Replaces the items by those of the text; false (with GetError) when the text ends
    // inside a token or literal run (so also when it is empty or ends with a literal) or
    // names an unknown token.
    bool Compile(std::string_view text);
    bool GetItem(size_t i, TemplateItem& out) const;
    size_t GetItemCount() const { return m_items.size(); }
    const char* GetError() const { return m_error; }

private:
    std::vector<TemplateItem> m_items;
    const char* m_error = nullptr;

    friend bool ParseFrameLine(std::string_view line, const FrameTextTemplate& format, CDataNode& record);
};

// Fills the record's direction, time, summary and bytes from one line; false when the
// line is empty or shorter than a fixed-width field, or a summary's closing literal is
// missing. A field the template lacks keeps the record's value (the time fields take the
// time now). Times are local, daylight saving decided by the zone's rules.
bool ParseFrameLine(std::string_view line, const FrameTextTemplate& format, CDataNode& record);

// The export line of one record, CR LF included.
std::string FormatFrameLine(const CDataNode& record);

// The bytes of an imported text as UTF-8: a leading UTF-8 byte-order mark is dropped; text
// that is not valid UTF-8 is read as code page 936 (bytes that convert neither way are
// kept as they are).
std::string DecodeImportText(std::string_view bytes);
// The lines of a text: ended by CR, LF or NUL, the last one also by the end of the text;
// empty lines are left out.
std::vector<std::string_view> SplitFrameLines(std::string_view text);
// The text up to and including the 101st line end: what an import shows of a file.
std::string_view PreviewFrameText(std::string_view text);
