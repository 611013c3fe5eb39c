// Hex input field (see hexeditctrl.h). GUI thread only.
#include "host/widgets/hexeditctrl.h"

#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <cctype>

namespace {

constexpr int kFontPoints = 10;
constexpr char16_t kFirstPrintable = 0x20;
constexpr char16_t kLastPrintable = 0x7E;
constexpr char16_t kLastByteCharacter = 0xFF;
const char kHexDigits[] = "0123456789ABCDEF";

bool Printable(char16_t c)
{
    // Code points 0x20 to 0x7E count as printable; everything else, including Latin-1 letters
    // above 0x7E, is shown as the placeholder in text mode.
    return c >= kFirstPrintable && c <= kLastPrintable;
}

} // namespace

CHexEditCtrl::CHexEditCtrl(QWidget* parent) : QTextEdit(parent)
{
    // A fixed-pitch font keeps the "XX " groups of hex mode in even columns.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(kFontPoints);
    setFont(font);
    setAcceptRichText(false);
}

QString CHexEditCtrl::HexText(const QByteArray& bytes)
{
    QString text;
    // Each byte takes two digits plus a separating blank, so three characters per byte is enough
    // room; the last byte has no blank.
    text.reserve(bytes.size() * 3);
    for (int i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            text += QLatin1Char(' ');
        const uint8_t byte = uint8_t(bytes[i]);
        text += QLatin1Char(kHexDigits[byte >> 4]);
        text += QLatin1Char(kHexDigits[byte & 0x0F]);
    }
    return text;
}

bool CHexEditCtrl::ParseHex(const QString& text, QByteArray& out)
{
    QString digits = text;
    // Blanks are dropped first, so "680A" and "68 0A" give the same bytes.
    digits.remove(QLatin1Char(' '));
    if (digits.size() % 2 != 0)
        return false;
    out.clear();
    for (int i = 0; i + 1 < digits.size(); i += 2) {
        // A pair that does not start with a hex digit gives 0.
        bool ok = false;
        int value = digits.mid(i, 2).toInt(&ok, 16);
        if (!ok)
            value = QString(digits[i]).toInt(&ok, 16);
        out.append(char(ok ? value : 0));
    }
    return true;
}

bool CHexEditCtrl::AcceptsInHexMode(QChar c)
{
    // Control keys such as backspace or return are let through so the usual editing keys still
    // work in hex mode.
    if (!Printable(c.unicode()))
        return true;
    return c == QLatin1Char(' ') || std::isxdigit(static_cast<unsigned char>(c.toLatin1()));
}

void CHexEditCtrl::SetBytes(const QByteArray& bytes)
{
    // The old anchor and position are clamped to the new text length, so a selection past the end
    // of shorter data ends at the last character.
    const QTextCursor selection = textCursor();
    m_bytes = bytes.left(kMaxBytes);
    Redisplay();
    QTextCursor restored = textCursor();
    restored.setPosition(std::min(selection.anchor(), int(toPlainText().size())));
    restored.setPosition(std::min(selection.position(), int(toPlainText().size())), QTextCursor::KeepAnchor);
    setTextCursor(restored);
}

void CHexEditCtrl::Redisplay()
{
    if (m_hex) {
        setPlainText(HexText(m_bytes));
        return;
    }
    clear();
    QTextCursor cursor(document());
    for (const char byte : m_bytes) {
        const char16_t value = uint8_t(byte);
        QTextCharFormat format;
        // Every byte, printable or not, carries its value; only a placeholder character reads it
        // back in TextBytes.
        format.setProperty(kByteProperty, int(value));
        cursor.insertText(QString(QChar(Printable(value) ? value : kPlaceholder)), format);
    }
}

QByteArray CHexEditCtrl::TextBytes() const
{
    QByteArray bytes;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        // Each new block starts after a line break, so a line break in the text gives the byte
        // 0x0A.
        if (block != document()->begin())
            bytes.append('\n');
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QVariant stored = fragment.charFormat().property(kByteProperty);
            for (const QChar c : fragment.text()) {
                // A placeholder without the property was typed or pasted and stands for 0xBF;
                // characters above U+00FF have no byte and are dropped.
                if (c.unicode() == kPlaceholder && stored.isValid())
                    bytes.append(char(stored.toInt()));
                else if (c.unicode() <= kLastByteCharacter)
                    bytes.append(char(c.unicode()));
            }
        }
    }
    return bytes;
}

bool CHexEditCtrl::GetBytes(QByteArray& out)
{
    if (m_hex) {
        // On a failed parse the kept bytes are emptied as well, so a later call finds nothing
        // stale.
        if (!ParseHex(toPlainText(), m_bytes)) {
            m_bytes.clear();
            out.clear();
            return false;
        }
    } else {
        m_bytes = TextBytes();
    }
    m_bytes.truncate(kMaxBytes);
    out = m_bytes;
    return true;
}

bool CHexEditCtrl::SetHexMode(bool hex)
{
    if (hex == m_hex)
        return true;
    const QTextCursor selection = textCursor();
    const int start = selection.selectionStart();
    const int end = selection.selectionEnd();
    QByteArray bytes;
    // When the hex text does not parse, the mode and text stay as they were.
    if (!GetBytes(bytes)) {
            return false;
    }
    m_hex = hex;
    Redisplay();
    const int length = int(toPlainText().size());
    QTextCursor cursor = textCursor();
    // Positions scale by three characters per byte: a text selection 2 to 5 becomes 6 to 15 in
    // hex, and 6 to 15 maps back to 2 to 5.
    cursor.setPosition(std::min(hex ? start * 3 : start / 3, length));
    cursor.setPosition(std::min(hex ? end * 3 : end / 3, length), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    setFocus();
    return true;
}

void CHexEditCtrl::SelectBytes(int start, int count)
{
    const int length = int(toPlainText().size());
    int first = start;
    int last = start + count;
    if (m_hex) {
        first = 3 * start;
        // In hex the selection stops after the last digit pair, not on its blank: start 2, count 3
        // gives characters 6 to 14, covering "xx xx xx".
        last = count == 0 ? 3 * start : 3 * start + 3 * count - 1;
    }
    QTextCursor cursor = textCursor();
    cursor.setPosition(std::clamp(first, 0, length));
    cursor.setPosition(std::clamp(last, 0, length), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    setFocus();
}

void CHexEditCtrl::keyPressEvent(QKeyEvent* event)
{
    const QString text = event->text();
    if (text.size() == 1) {
        const QChar c = text[0];
        // Hex mode refuses what AcceptsInHexMode rejects; text mode refuses only characters with
        // no one-byte value.
        const bool refused = m_hex ? !AcceptsInHexMode(c) : c.unicode() > kLastByteCharacter;
        if (refused) {
            QApplication::beep();
            event->accept();
            return;
        }
        if (!m_hex && c.isPrint()) {
            // A typed character stands for itself, whatever byte its neighbour holds.
            InsertPlain(text);
            event->accept();
            return;
        }
    }
    QTextEdit::keyPressEvent(event);
}

void CHexEditCtrl::insertFromMimeData(const QMimeData* source)
{
    // Hex text and non-text data go through the default paste.
    if (m_hex || !source->hasText()) {
        QTextEdit::insertFromMimeData(source);
        return;
    }
    QString text = source->text();
    const auto wide = std::remove_if(text.begin(), text.end(),
                                     [](QChar c) { return c.unicode() > kLastByteCharacter; });
    if (wide != text.end()) {
        QApplication::beep();
        // Wide characters are cut out with one beep for the whole paste; the rest is still
        // inserted.
        text.erase(wide, text.end());
    }
    InsertPlain(text);
}

void CHexEditCtrl::InsertPlain(const QString& text)
{
    QTextCursor cursor = textCursor();
    // An empty format carries no byte property, so a pasted or typed "¿" reads back as 0xBF.
    cursor.insertText(text, QTextCharFormat());
    setTextCursor(cursor);
}
