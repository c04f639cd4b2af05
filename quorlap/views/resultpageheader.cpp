/*
 * Computes and paints the head of a printed page in two steps that share one geometry. Draw loads
 * the logo, passes its size and the number of text lines to Layout, and then paints into the
 * rectangles it gets back. Text size and line pitch both derive from the band height, so the head
 * scales as a whole with the page. The returned bottom tells a caller where the head ends.
 */
#include "quorlap/views/resultpageheader.h"

#include "keldra/model/activity.h"
#include "keldra/util/format.h"

#include <QPainter>

namespace {
QFont HeaderFont(double H, int weight) {
    QFont font(QStringLiteral("Arial"));
    // Qt accepts only pixel sizes above zero, so a very low band still gets 1.
    font.setPixelSize(std::max(int(H / 8), 1));
    font.setWeight(QFont::Weight(weight));
    return font;
}
double LineHeight(double H) {
    return H / 8 * 1.4;
}
} // namespace

ResultPageHeader ResultPageHeader::Layout(double pageWidth, double pageHeight, double share, bool small,
                                          double charWidth, const QSize& logoSize, int extraLines,
                                          bool callerText) {
    ResultPageHeader h;
    // A page height of 1000 with share 0.125 gives a band of 62.5, or 50 when small.
    h.bandHeight = pageHeight / 2 * share * (small ? 0.8 : 1.0);
    const double H = h.bandHeight;
    h.band = QRectF(0, 0, pageWidth - 2 * charWidth, H);
    // The logo keeps 5 units free above and below, so a band of 10 or less has no room for it.
    if (logoSize.isValid() && H > 10) {
        int w = logoSize.width(), hh = logoSize.height();
        // With H at 62.5 the picture has to fit into 89 by 52.
        StretchBltFitSize(int(1.7 * (H - 10)), int(H - 10), w, hh);
        h.logoRect = QRectF((h.band.width() - w) / 2, 5, w, hh);
    }
    // Must count the same lines that Draw paints below the band. With H at 62.5 a line is 10.9375
    // high, so the track name, two extra lines and a caller text end at 106.25.
    h.bottom = H + LineHeight(H) * (1 + extraLines + (callerText ? 1 : 0));
    return h;
}

ResultPageHeader ResultPageHeader::Draw(QPainter& painter, double pageWidth, double pageHeight, double share,
                                        bool small, double charWidth, const Activity* activity,
                                        const TrackTexts& track, const QString& logoPath,
                                        const QString& callerText) {
    QImage logo;
    if (!logoPath.isEmpty())
        logo.load(logoPath);
    // At most three extra lines are printed, and the same capped count goes to Layout so that
    // bottom stays right.
    const int extra = int(std::min<qsizetype>(track.extraLines.size(), 3));
    const ResultPageHeader h = Layout(pageWidth, pageHeight, share, small, charWidth,
                                      logo.isNull() ? QSize() : logo.size(), extra, !callerText.isEmpty());
    const double H = h.bandHeight;
    const int line = Qt::TextSingleLine;
    painter.save();
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.setPen(QPen(Qt::black, 0));
    painter.setFont(HeaderFont(H, 900));
    // Without an activity the name and company are left out, but the rest of the head is still
    // drawn.
    if (activity) {
        painter.drawText(h.band, line | Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(activity->name));
        painter.drawText(h.band, line | Qt::AlignLeft | Qt::AlignVCenter, activity->GetCompany());
    }
    painter.drawText(h.band, line | Qt::AlignLeft | Qt::AlignBottom, track.addressLine);
    painter.drawLine(h.band.bottomLeft(), h.band.bottomRight());
    if (!h.logoRect.isEmpty())
        painter.drawImage(h.logoRect, logo);
    double y = H;
    const double lh = LineHeight(H);
    painter.drawText(QRectF(0, y, h.band.width(), lh), line | Qt::AlignLeft | Qt::AlignVCenter,
                     track.trackName);
    y += lh;
    painter.setFont(HeaderFont(H, 500));
    // y ends just below the last extra line, which is where the caller's text goes.
    for (int i = 0; i < extra; ++i, y += lh)
        painter.drawText(QRectF(0, y, h.band.width(), lh), line | Qt::AlignLeft | Qt::AlignVCenter,
                         track.extraLines[i]);
    if (!callerText.isEmpty())
        painter.drawText(QRectF(0, y, h.band.width(), lh), line | Qt::AlignHCenter | Qt::AlignVCenter,
                         callerText);
    painter.restore();
    return h;
}
