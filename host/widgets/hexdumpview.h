// A hex dump of a byte buffer: per line an address column, 16 hexadecimal columns and the
// bytes as characters. A byte range can be selected with the mouse or by call and be
// scrolled into view; hovering a byte shows its address and value in five notations.
// The view keeps its own copy of the bytes. GUI thread only.
#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>

class HexDumpView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kBytesPerLine = 16;

    explicit HexDumpView(QWidget* parent);

    // Shows a copy of the bytes; the selection is cleared.
    void SetData(const QByteArray& bytes);
    const QByteArray& Data() const { return m_data; }

    // Selects bytes begin to end (inclusive) and, when asked, scrolls them into view;
    // false, and nothing changes, for a range outside the data.
    bool SetSelectRange(int begin, int end, bool reveal);
    void ClearSelection();
    // The selection's first and last byte, or -1 and -1.
    int SelectionBegin() const { return m_begin; }
    int SelectionEnd() const { return m_end; }

    // The tool tip of a byte: address, then the value in hex, decimal, octal, binary and
    // as a character.
    static QString ByteTip(int address, uint8_t value);
    // The byte under a point of the viewport, or -1.
    int ByteAt(const QPoint& point) const;
    // The first line shown.
    int TopLine() const;
    int LineCount() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void UpdateScrollBars();
    int LineHeight() const;
    int CharWidth() const;
    int HexColumnX(int column) const;
    int TextColumnX(int column) const;

    QByteArray m_data;
    int m_begin = -1;
    int m_end = -1;
    int m_anchor = -1;
};
