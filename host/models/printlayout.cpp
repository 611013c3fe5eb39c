// Print layout of a record page (see printlayout.h). No state, any thread.
#include "host/models/printlayout.h"

#include "host/models/texts.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

// Places lines one below the other and starts a new page when one is full.
class CLineSink {
public:
    explicit CLineSink(PrintLayout& layout) : m_layout(layout) {}
    void Add(std::string text, int indent)
    {
        // When the page is full, the next line's index is recorded as the start of a new page.
        // Page 0 is covered by the initial 0 in pageStarts.
        if (m_onPage == m_layout.linesPerPage) {
            m_layout.pageStarts.push_back(int(m_layout.lines.size()));
            m_onPage = 0;
        }
        // Each line takes its height plus one gap. With margin 10 and h 20, the third line on a
        // page sits at y = 10 + 40 * 2 = 90.
        const int y = m_layout.margin + (m_layout.lineGap + m_layout.lineHeight) * m_onPage;
        m_layout.lines.push_back({std::move(text), m_layout.margin + indent, y});
        ++m_onPage;
    }

private:
    PrintLayout& m_layout;
    int m_onPage = 0;
};

} // namespace

std::vector<PrintLine> PrintLayout::PageLines(int page) const
{
    // A page outside the range yields no lines.
    if (page < 0 || page >= PageCount())
        return {};
    const auto first = lines.begin() + pageStarts[page];
    // The last page may hold fewer than linesPerPage lines, so the end is clamped to the line
    // count.
    const auto last = lines.begin() + std::min<size_t>(lines.size(), pageStarts[page] + size_t(linesPerPage));
    return {first, last};
}

std::string PrintHeader(const CDataNode& record)
{
    const std::string time = record.m_time.Format();
    const char* mark = record.m_direction == kDownlink ? ModelTexts::kPrintDownlink : ModelTexts::kPrintOther;
    // The first call only measures the text. The buffer gets one more byte for the terminator,
    // which resize then drops.
    const int n = std::snprintf(nullptr, 0, ModelTexts::kPrintHeader, mark, time.c_str(), record.m_summary.c_str());
    std::string text(size_t(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), ModelTexts::kPrintHeader, mark, time.c_str(), record.m_summary.c_str());
    text.resize(size_t(n));
    return text;
}

PrintLayout BuildPrintLayout(const PrintMetrics& metrics, int records, const PrintFetch& fetch)
{
    PrintLayout layout;
    // Both sizes are clamped to at least 1, so the divisions below never divide by zero.
    const int w = std::max(metrics.charWidth, 1);
    const int h = std::max(metrics.lineHeight, 1);
    layout.margin = w;
    layout.lineGap = h;
    layout.lineHeight = h;
    // Example: charWidth 10, lineHeight 20, page 800 by 1000 gives linesPerPage (1000-20)/40 = 24,
    // charsPerLine (800-20)/10 = 78 and bytesPerHexLine (78-24)/3 = 18. Each byte takes three
    // characters, "XX ".
    layout.linesPerPage = std::max(1, (metrics.pageHeight - 2 * w) / (h + h));
    layout.charsPerLine = (metrics.pageWidth - 2 * w) / w;
    layout.bytesPerHexLine = std::max(1, (layout.charsPerLine - PrintLayout::kHexReservedChars) / 3);
    const int hexIndent = PrintLayout::kHexIndentChars * w;

    CLineSink sink(layout);
    for (int r = 0; r < records; ++r) {
        CDataNode record;
        // A record that cannot be read adds no lines.
        if (!fetch(r, record))
            continue;
        sink.Add(PrintHeader(record), 0);
        std::string hex;
        int k = 0;
        for (uint32_t i = 0; i < record.GetLength(); ++i) {
            // A full hex line is flushed before the next byte is added. With 18 bytes a line, 40
            // bytes give lines of 18, 18 and 4 bytes.
            if (k == layout.bytesPerHexLine) {
                sink.Add(std::exchange(hex, {}), hexIndent);
                k = 0;
            }
            char byte[4];
            std::snprintf(byte, sizeof byte, "%02X ", unsigned(record.GetAt(i)));
            hex += byte;
            ++k;
        }
        // This adds the last, partial line. A record with no bytes gets only its header line.
        if (!hex.empty())
            sink.Add(hex, hexIndent);
    }
    return layout;
}
