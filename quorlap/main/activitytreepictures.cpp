#include "quorlap/main/activitytreepictures.h"

#include <QColor>
#include <QFont>
#include <QPainter>

QPixmap DrawnPicture(int index, const QSize& size, PictureState state) {
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Pairs of pictures (normal, selected) share a hue; the selected one is darker.
    QColor colour = QColor::fromHsv((index / 2 * 37) % 360, 160, index % 2 ? 150 : 230);
    if (state == PictureState::Disabled)
        colour = QColor(160, 160, 160);
    else if (state == PictureState::Hot)
        colour = colour.lighter(125);
    const QRectF box(1, 1, size.width() - 2, size.height() - 2);
    painter.setBrush(colour);
    painter.setPen(QPen(colour.darker(160), 1));
    painter.drawRoundedRect(box, size.width() / 5.0, size.height() / 5.0);
    QFont font = painter.font();
    font.setPixelSize(std::max(6, size.height() / 2));
    painter.setFont(font);
    painter.setPen(state == PictureState::Disabled ? QColor(230, 230, 230) : QColor(Qt::black));
    painter.drawText(box, Qt::AlignCenter, QString::number(index));
    return pixmap;
}
