#pragma once

#include "keldra/db/tracktexts.h"

#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>

class Activity;
class QPainter;

// The larger page head of result and start-list printouts: the heat's name, company and the
// track's address in a band with the track's logo, then the track name, the further lines
// and the caller's text.
struct ResultPageHeader {
    double bandHeight = 0; // H
    QRectF band;
    QRectF logoRect;   // empty without a logo
    double bottom = 0; // the y below everything drawn

    // share: the header fraction; small makes it 0.8 as high. logoSize is the picture's size
    // (invalid when it does not load).
    static ResultPageHeader Layout(double pageWidth, double pageHeight, double share, bool small,
                                   double charWidth, const QSize& logoSize, int extraLines, bool callerText);
    // Draws it; logoPath is general setting 9.
    static ResultPageHeader Draw(QPainter& painter, double pageWidth, double pageHeight, double share,
                                 bool small, double charWidth, const Activity* activity,
                                 const TrackTexts& track, const QString& logoPath, const QString& callerText);
};
