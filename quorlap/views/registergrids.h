#pragma once

#include "quorlap/views/tablegrid.h"

// The track data: the shortest lap time is kept and typed in seconds ("12.5").
class TrackGrid : public TableGrid {
public:
    TrackGrid(CGeneralKalveroDialog* m, CKalveroDB* db, CKalveroGridCtrl* g)
        : TableGrid(m, db, g, "DBA.TRACKLICENS", QString(), "ORDER BY TRACKNAME", false) {}
    bool ReFresh() override;
    // Refuses, writing nothing, while a marked row's lap time is not a number of seconds.
    bool Update() override;
};

// A stored number of seconds as the track editor shows it: no trailing zeros ("12.500" -> "12.5").
QString SecondsText(const QString& stored);
// Whether typed text is a number of seconds (empty counts: it is stored as NULL).
bool IsSecondsText(const QString& text);
