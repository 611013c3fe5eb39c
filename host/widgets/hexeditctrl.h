// An input field for frame bytes, either as hexadecimal text ("68 0A 0A 68") or as one
// character per byte. In text mode every character carries the byte it stands for in
// its character format, so that the placeholder "¿" shown for an unprintable byte gives
// that byte back; a "¿" typed or pasted stands for 0xBF. In hex mode typed characters
// other than hex digits and the blank are refused with a beep; in text mode characters
// above U+00FF are. GUI thread only.
#pragma once

#include <QByteArray>
#include <QTextEdit>

class CHexEditCtrl : public QTextEdit {
    Q_OBJECT
public:
    static constexpr int kMaxBytes = 25500;
    static constexpr char16_t kPlaceholder = 0x00BF;
    // The character-format property holding a character's byte.
    static constexpr int kByteProperty = 0x100100;

    explicit CHexEditCtrl(QWidget* parent);

    bool IsHexMode() const { return m_hex; }
    void SetBytes(const QByteArray& bytes);
    // The bytes the text stands for (at most kMaxBytes); false, with no bytes kept, for a
    // hex text with an odd number of digits.
    bool GetBytes(QByteArray& out);
    // Switches mode, converting the text and mapping the selection; a hex text that does
    // not parse keeps hex mode (false).
    bool SetHexMode(bool hex);
    // Selects the characters of bytes start to start + count − 1 and takes the focus.
    virtual void SelectBytes(int start, int count);

    // Two upper-case digits per byte, separated by one blank.
    static QString HexText(const QByteArray& bytes);
    // Blanks removed, pairs of digits; false for an odd number of digits.
    static bool ParseHex(const QString& text, QByteArray& out);
    // Whether hex mode accepts a typed character.
    static bool AcceptsInHexMode(QChar c);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void Redisplay();
    QByteArray TextBytes() const;
    void InsertPlain(const QString& text);

    bool m_hex = false;
    QByteArray m_bytes;
};
