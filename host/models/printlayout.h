// The layout of a printed record page: per record a header line (direction, time,
// summary) and its bytes as indented hex lines, broken into pages. A pure function of
// the device's metrics and the records; no state, any thread.
#pragma once

#include "Tool/Buffer/datanode.h"

#include <functional>
#include <string>
#include <vector>

// Metrics of the device in its own units: page size and the size of "A" in the font.
struct PrintMetrics {
    int pageWidth = 0;
    int pageHeight = 0;
    int charWidth = 0;
    int lineHeight = 0;
};

// A line of text and the top-left corner of its text on its page.
struct PrintLine {
    std::string text;
    int x = 0;
    int y = 0;
};

struct PrintLayout {
    static constexpr int kHexIndentChars = 25;
    static constexpr int kHexReservedChars = 24;

    std::vector<int> pageStarts{0};
    std::vector<PrintLine> lines;
    int margin = 0;
    int lineGap = 0;
    int lineHeight = 0;
    int linesPerPage = 1;
    int charsPerLine = 0;
    int bytesPerHexLine = 1;

    int PageCount() const { return int(pageStarts.size()); }
    // The lines of page p (0-based).
    std::vector<PrintLine> PageLines(int page) const;
};

// Copies record i of the page; false when it cannot be read.
using PrintFetch = std::function<bool(int index, CDataNode& record)>;

// The header line of a record: "%s [%s]: %s" with "-->" for direction 1, "<--" else.
std::string PrintHeader(const CDataNode& record);
PrintLayout BuildPrintLayout(const PrintMetrics& metrics, int records, const PrintFetch& fetch);
