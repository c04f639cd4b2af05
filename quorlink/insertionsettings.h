#pragma once

class CKalveroDB;

// Thresholds and switches of passing insertion and heat-end detection, read at each
// database log-on.
struct InsertionSettings {
    int minStrength = 0;                  // general setting 4
    int minHits = 0;                      // general setting 3
    int minLapTime = 0;                   // ms, from the track in use; below 1: no test
    int heatEndDelay = 0;                 // s, general setting 40; 0: heats end only by their last finisher
    bool startHeatOnFirstPassing = false; // general setting 34
    bool noTimedFinishForDropIn = false;  // general setting 39
    bool bufferPassings = false;          // general setting 61
    bool newParticipantsActive = false;   // general setting 62

    // Raises CKalveroDBException when the track row is missing.
    void Read(CKalveroDB& db);
};
