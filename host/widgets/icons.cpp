// Program images (see icons.h). GUI thread only.
#include "host/widgets/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace Icons {

namespace {

// A rounded square in a colour with a short white label, in the usual icon sizes.
QIcon Badge(const QColor& colour, const QString& label)
{
    // Each size is drawn separately so small icons are not scaled down from a large one.
    QIcon icon;
    for (int size : {16, 24, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(colour);
        painter.setPen(colour.darker(140));
        // The half-pixel offset puts the one-pixel border on pixel centres; the corner radius is a
        // fifth of the size.
        painter.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 5.0, size / 5.0);
        QFont font = painter.font();
        font.setBold(true);
        // Labels of two or more characters get a smaller font than single letters, never below 7
        // pixels: at 16 pixels "HV" gets 16*9/20 = 7 and "M" gets 12.
        font.setPixelSize(std::max(label.size() > 1 ? size * 9 / 20 : size * 3 / 4, 7));
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, label);
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

QIcon Application()
{
    // A function-local static is built on the first call and returned on every later one.
    static const QIcon icon = Badge(QColor(0, 118, 163), QStringLiteral("HV"));
    return icon;
}

QIcon ProjectKind(int kind)
{
    static const QIcon master = Badge(QColor(30, 100, 200), QStringLiteral("M"));
    static const QIcon slave = Badge(QColor(40, 150, 70), QStringLiteral("S"));
    static const QIcon monitor = Badge(QColor(220, 120, 20), QStringLiteral("C"));
    switch (kind) {
    case 1:
        return master;
    case 2:
        return slave;
    case 3:
        return monitor;
    default:
        // Kinds other than 1, 2 and 3 fall back to the application icon.
        return Application();
    }
}

QIcon OpenProject()
{
    static const QIcon icon = Badge(QColor(200, 160, 40), QStringLiteral("O"));
    return icon;
}

QIcon HexDisplay()
{
    static const QIcon icon = Badge(QColor(110, 110, 130), QStringLiteral("0x"));
    return icon;
}

} // namespace Icons
