// Hex dump view (see hexdumpview.h). GUI thread only.
#include "host/widgets/hexdumpview.h"

#include <QFontDatabase>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>

namespace {

// Address width in hex digits; with kMargin it fixes the column layout, measured in widths of the
// character '0'.
constexpr int kAddressDigits = 8;
constexpr int kMargin = 4;
// Bytes from 0x20 to 0x7E are drawn as their ASCII character; all others as '.'.
constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kLastPrintable = 0x7E;

bool Printable(uint8_t byte)
{
    return byte >= kFirstPrintable && byte <= kLastPrintable;
}

} // namespace

// A fixed-pitch font gives every character the width CharWidth measures. Mouse tracking also
// delivers moves with no button pressed, which mouseMoveEvent ignores.
HexDumpView::HexDumpView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    horizontalScrollBar()->setSingleStep(1);
}

void HexDumpView::SetData(const QByteArray& bytes)
{
    // New data drops the selection and the drag anchor (-1 means none) and scrolls back to the
    // top.
    m_data = bytes;
    m_begin = m_end = m_anchor = -1;
    UpdateScrollBars();
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

bool HexDumpView::SetSelectRange(int begin, int end, bool reveal)
{
    // begin and end are inclusive indexes; an inverted or out-of-range span changes nothing and
    // gives false.
    if (begin < 0 || end < begin || end >= m_data.size())
        return false;
    m_begin = begin;
    m_end = end;
    if (reveal) {
        const int visible = std::max(1, viewport()->height() / LineHeight());
        const int first = begin / kBytesPerLine;
        const int last = end / kBytesPerLine;
        QScrollBar* bar = verticalScrollBar();
        if (first < bar->value())
            bar->setValue(first);
        else if (last >= bar->value() + visible)
            bar->setValue(std::min(first, last - visible + 1));
    }
    viewport()->update();
    return true;
}

void HexDumpView::ClearSelection()
{
    m_begin = m_end = -1;
    viewport()->update();
}

QString HexDumpView::ByteTip(int address, uint8_t value)
{
    const QString binary = QString::number(value, 2).rightJustified(8, QLatin1Char('0'));
    const QString character = Printable(value) ? QString(QLatin1Char(char(value))) : QString();
    // Example: value 0x41 at address 16 gives address 00000010, Hex 41, Dec 65, Oct 101, Bin
    // 01000001, Ascii A.
    return QString::asprintf("Address: %0*X Hex\n------ Data -------\nHex:\t%02X\nDec:\t%u\nOct:\t%o\nBin:\t",
                             kAddressDigits, unsigned(address), unsigned(value), unsigned(value),
                             unsigned(value))
        + binary + QStringLiteral("\nAscii:\t") + character;
}

int HexDumpView::LineHeight() const
{
    return fontMetrics().height();
}

int HexDumpView::CharWidth() const
{
    return fontMetrics().horizontalAdvance(QLatin1Char('0'));
}

int HexDumpView::HexColumnX(int column) const
{
    // After the address and two spaces, each hex cell is 3 characters wide: two digits and a
    // space.
    return kMargin + (kAddressDigits + 2 + column * 3) * CharWidth();
}

int HexDumpView::TextColumnX(int column) const
{
    // The text column starts one character after the last hex cell, with one character per byte.
    return kMargin + (kAddressDigits + 2 + kBytesPerLine * 3 + 1 + column) * CharWidth();
}

int HexDumpView::LineCount() const
{
    // Rounds up, so a partial last line counts.
    return (int(m_data.size()) + kBytesPerLine - 1) / kBytesPerLine;
}

int HexDumpView::TopLine() const
{
    return verticalScrollBar()->value();
}

void HexDumpView::UpdateScrollBars()
{
    const int visible = std::max(1, viewport()->height() / LineHeight());
    verticalScrollBar()->setPageStep(visible);
    // The vertical bar counts lines, and its maximum leaves the last page full; the horizontal bar
    // counts pixels of the full line width.
    verticalScrollBar()->setRange(0, std::max(0, LineCount() - visible));
    const int width = TextColumnX(kBytesPerLine) + kMargin;
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
}

int HexDumpView::ByteAt(const QPoint& point) const
{
    const int x = point.x() + horizontalScrollBar()->value();
    const int line = TopLine() + point.y() / LineHeight();
    int column = -1;
    // A hex cell's trailing space belongs to its byte; the address column and the gap between
    // columns give -1.
    if (x >= HexColumnX(0) && x < HexColumnX(kBytesPerLine))
        column = (x - HexColumnX(0)) / (3 * CharWidth());
    else if (x >= TextColumnX(0) && x < TextColumnX(kBytesPerLine))
        column = (x - TextColumnX(0)) / CharWidth();
    if (column < 0)
        return -1;
    const int index = line * kBytesPerLine + column;
    // A point past the end of the data, such as on the short last line, gives -1.
    return index < m_data.size() ? index : -1;
}

void HexDumpView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const QPalette& colours = palette();
    painter.fillRect(viewport()->rect(), colours.color(QPalette::Base));
    // Shifting the painter by the horizontal scroll lets everything below draw at its unscrolled
    // x.
    painter.translate(-horizontalScrollBar()->value(), 0);
    const int height = LineHeight();
    const int ascent = fontMetrics().ascent();
    const int charWidth = CharWidth();
    // One extra line for a partly visible bottom row.
    const int lines = viewport()->height() / height + 1;
    for (int i = 0; i < lines; ++i) {
        const int line = TopLine() + i;
        if (line >= LineCount())
            break;
        const int y = i * height;
        painter.setPen(colours.color(QPalette::PlaceholderText));
        painter.drawText(kMargin, y + ascent,
                         QString::asprintf("%0*X", kAddressDigits, unsigned(line * kBytesPerLine)));
        for (int column = 0; column < kBytesPerLine; ++column) {
            const int index = line * kBytesPerLine + column;
            if (index >= m_data.size())
                break;
            const uint8_t byte = uint8_t(m_data[index]);
            const bool selected = index >= m_begin && index <= m_end;
            if (selected) {
                // The space after a selected hex cell is highlighted too when the next byte is
                // selected on the same line, so a run paints as one band.
                const int extra = index < m_end && column < kBytesPerLine - 1 ? charWidth : 0;
                painter.fillRect(HexColumnX(column), y, 2 * charWidth + extra, height,
                                 colours.color(QPalette::Highlight));
                painter.fillRect(TextColumnX(column), y, charWidth, height,
                                 colours.color(QPalette::Highlight));
            }
            painter.setPen(colours.color(selected ? QPalette::HighlightedText : QPalette::Text));
            painter.drawText(HexColumnX(column), y + ascent, QString::asprintf("%02X", unsigned(byte)));
            painter.drawText(TextColumnX(column), y + ascent,
                             QString(QLatin1Char(Printable(byte) ? char(byte) : '.')));
        }
    }
}

void HexDumpView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void HexDumpView::mousePressEvent(QMouseEvent* event)
{
    // A press on no byte clears the selection, and the anchor -1 blocks any drag.
    m_anchor = ByteAt(event->position().toPoint());
    if (m_anchor < 0)
        ClearSelection();
    else
        SetSelectRange(m_anchor, m_anchor, false);
}

void HexDumpView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || m_anchor < 0)
        return;
    const int index = ByteAt(event->position().toPoint());
    // Dragging below the viewport maps to lines under the view, and reveal scrolls to them; the
    // anchor always stays one end.
    if (index >= 0)
        SetSelectRange(std::min(index, m_anchor), std::max(index, m_anchor), true);
}

bool HexDumpView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int index = ByteAt(help->pos());
        if (index >= 0)
            QToolTip::showText(help->globalPos(), ByteTip(index, uint8_t(m_data[index])), viewport());
        else
            QToolTip::hideText();
        // Tooltip events are consumed here whether or not a byte is under the pointer.
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}
