// Dialog banner (see banner.h). GUI thread only.
#include "host/dialogs/banner.h"

#include "host/dialogs/texts.h"

#include <QLinearGradient>
#include <QPainter>

CBanner::CBanner(QWidget* parent) : QWidget(parent)
{
    // Expands across the dialog; the height stays at sizeHint's 56.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize CBanner::sizeHint() const
{
    return QSize(460, 56);
}

void CBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Diagonal gradient from the top-left corner to the bottom-right corner.
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, QColor(0, 174, 239));
    gradient.setColorAt(1, QColor(0, 118, 163));
    painter.fillRect(rect(), gradient);
    QFont font = painter.font();
    // Bold, at 1.5 times the painter's default point size.
    font.setPointSizeF(font.pointSizeF() * 1.5);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // Inset 16 pixels on each side, left-aligned and vertically centred.
    painter.drawText(rect().adjusted(16, 0, -16, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromUtf8(DialogTexts::kAboutTitle));
}
