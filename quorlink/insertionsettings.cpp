/*
 * Loads the insertion and heat-end settings in one pass, so a repeated call overwrites every
 * field.
 */
#include "quorlink/insertionsettings.h"

#include "keldra/db/kalverodb.h"
#include "keldra/util/generalsettings.h"

void InsertionSettings::Read(CKalveroDB& db) {
    // Stays 0, which switches the lap-time test off, if the call leaves it untouched.
    int ms = 0;
    db.sGetCurrentUsedLicens(&ms);
    minLapTime = ms;
    heatEndDelay = GetIntValueFromGeneralSettings(40, &db);
    minHits = GetIntValueFromGeneralSettings(3, &db);
    minStrength = GetIntValueFromGeneralSettings(4, &db);
    startHeatOnFirstPassing = GetIntValueFromGeneralSettings(34, &db) != 0;
    noTimedFinishForDropIn = GetIntValueFromGeneralSettings(39, &db) != 0;
    bufferPassings = GetIntValueFromGeneralSettings(61, &db) != 0;
    newParticipantsActive = GetIntValueFromGeneralSettings(62, &db) != 0;
}
