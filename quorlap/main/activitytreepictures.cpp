/*
 * Maps picture indexes to file names and renders them at the requested size. Both name tables go
 * through NameIn, which adds the folder, and the name then goes to RenderPicture. Only toolbar
 * pictures have states: the greyed and the lit variant are computed from the normal picture, so
 * they need no files of their own.
 */
#include "quorlap/main/activitytreepictures.h"

#include "quorlap/views/pictures.h"

#include <QImage>
#include <QPainter>
#include <map>

namespace {
QString NameIn(const std::map<int, const char*>& names, const char* folder, int index) {
    const auto it = names.find(index);
    return it == names.end() ? QString() : QString::fromLatin1(folder) + '/' + it->second;
}

// Grey, and lighter than the enabled picture, so it reads as off while keeping its shape.
QPixmap Greyed(const QPixmap& picture) {
    // The loop below reads each scan line as QRgb values, which needs 32 bits per pixel. This
    // format also keeps colour and alpha independent, so they can be set separately.
    QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // The result stays between 110 for black and 110 + 127 = 237 for white, so it cannot
            // leave the byte range.
            const int grey = 110 + qGray(line[x]) / 2;
            // Alpha drops to three quarters: 255 becomes 191, and 0 stays 0, so the transparent
            // surroundings remain transparent.
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) * 3 / 4);
        }
    }
    return QPixmap::fromImage(image);
}

// On a warm plate, so the button under the mouse stands out from its neighbours.
QPixmap Lit(const QPixmap& picture) {
    QPixmap lit(picture.size());
    // A new pixmap has undefined content; without this, the corners outside the rounded plate
    // would show it.
    lit.fill(Qt::transparent);
    QPainter painter(&lit);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(224, 168, 0), 1));
    painter.setBrush(QColor(255, 240, 190));
    // Half a pixel inwards on each side keeps the one-pixel outline whole: in a 16 by 16 picture
    // it runs from 0.5 to 15.5.
    const QRectF plate = QRectF(lit.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(plate, lit.width() / 6.0, lit.height() / 6.0);
    painter.drawPixmap(0, 0, picture);
    return lit;
}
} // namespace

QString ToolbarPictureName(int index) {
    // The numbering has gaps: 5, 7, 9, 14, 23 and 24 have no entry and give an empty name.
    static const std::map<int, const char*> names{
        {0, "lock-heat"},
        {1, "new-race"},
        {2, "unlock-heat"},
        {3, "delete-race"},
        {4, "secretary-list"},
        {6, "display-window"},
        {8, "all-laps"},
        {10, "end-heat"},
        {11, "start-positions-display"},
        {12, "restart-heat"},
        {13, "start-heat"},
        {15, "pause-heat"},
        {16, "lap-list"},
        {17, "change-car"},
        {18, "result-list"},
        {19, "yellow-flag"},
        {20, "red-flag"},
        {21, "calculate"}, // both computations: start positions and results
        {22, "result-window"},
        {25, "schedule-view"},
        {26, "groups-view"},
        {27, "start-grid-display"},
        {28, "toolbar"},
        {29, "even-lap-times"},
        {30, "position"},
    };
    return NameIn(names, "toolbar", index);
}

QString TreePictureName(int index) {
    // Where a picture has a selected form, it sits at the next index, as with 2 and 3. Indexes 12
    // to 15 and 17 have a single form, used for both states.
    static const std::map<int, const char*> names{
        {0, "participant-inactive"},
        {1, "participant-inactive-selected"},
        {2, "heat-prepared"},
        {3, "heat-prepared-selected"},
        {4, "heat-paused"},
        {5, "heat-paused-selected"},
        {6, "heat-finished"},
        {7, "heat-finished-selected"},
        {8, "heat-running"},
        {9, "heat-running-selected"},
        {12, "race-class"},
        {13, "class-participants"},
        {14, "race"},
        {15, "race-participants"},
        {17, "heat-participants"},
        {18, "participant-active"},
        {19, "participant-active-selected"},
        {26, "participant-disqualified"},
        {27, "participant-disqualified-selected"},
        {28, "participant-abandoned"},
        {29, "participant-abandoned-selected"},
        {30, "heat-locked"},
        {31, "heat-locked-selected"},
        {32, "heat-yellow-flag"},
        {33, "heat-yellow-flag-selected"},
        {34, "heat-red-flag"},
        {35, "heat-red-flag-selected"},
    };
    return NameIn(names, "tree", index);
}

QPixmap ToolbarPicture(int index, const QSize& size, PictureState state) {
    const QPixmap picture = RenderPicture(ToolbarPictureName(index), size);
    // A missing picture is returned as it is, since the variants below would have no pixels to
    // work on.
    if (picture.isNull())
        return picture;
    switch (state) {
    case PictureState::Disabled:
        return Greyed(picture);
    case PictureState::Hot:
        return Lit(picture);
    case PictureState::Normal:
        break;
    }
    return picture;
}

QPixmap TreePicture(int index, const QSize& size) {
    return RenderPicture(TreePictureName(index), size);
}
