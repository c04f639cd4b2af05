#pragma once

#include <QString>
#include <QStringList>

class CKalveroDB;

// The texts of the track in use (TRACKLICENS with USED = 1) printed on pages and shown on
// the big screens.
struct TrackTexts {
    QString trackName;
    QString organiserLine;
    QString addressLine;    // address, zip code and city joined by blanks
    QStringList extraLines; // up to three further header lines
    QString fifthLine;
};

// Empty texts when no track is in use. Database errors reach the caller as CDBException.
TrackTexts ReadTrackTexts(CKalveroDB* db);
