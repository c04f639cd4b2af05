/*
 * Reads nine text columns of the track in use and hands them out by position, so the SELECT's
 * order and the indexes below must change together.
 */
#include "keldra/db/tracktexts.h"

#include "keldra/db/kalverorecord.h"

TrackTexts ReadTrackTexts(CKalveroDB* db) {
    TrackTexts texts;
    CKalveroRecord record(db);
    if (!record.Open(
            QStringLiteral("SELECT COALESCE(trackname,''), COALESCE(notice,''), COALESCE(adress,''), "
                           "COALESCE(zipcode,''), COALESCE(city,''), COALESCE(notice2,''), "
                           "COALESCE(notice3,''), COALESCE(notice4,''), COALESCE(notice5,'') "
                           "FROM dba.tracklicens WHERE used = 1 ORDER BY tracklicens LIMIT 1"),
            true) ||
        record.IsEOF())
        return texts;
    QString f[9];
    for (int i = 0; i < 9; ++i)
        record.GetFieldValue(i, f[i]);
    texts.trackName = f[0];
    texts.organiserLine = f[1];
    QStringList address;
    // Blank parts are skipped, so a missing zip code leaves no double blank between address and
    // city.
    for (int i = 2; i <= 4; ++i)
        if (!f[i].trimmed().isEmpty())
            address << f[i].trimmed();
    texts.addressLine = address.join(QLatin1Char(' '));
    // Empty notices are left out, so an entry's place in the list does not tell which column it
    // came from.
    for (int i = 5; i <= 7; ++i)
        if (!f[i].isEmpty())
            texts.extraLines << f[i];
    texts.fifthLine = f[8];
    return texts;
}
