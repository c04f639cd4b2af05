#pragma once

// What passing insertion changed since the last REFRESH stamps; the refresh timer
// turns each set flag into a stamp.
struct RefreshFlags {
    bool participantChanged = false;
    bool participantFinished = false;
    bool participantCreated = false;
    bool heatStatusChanged = false;
    bool lapInserted = false;

    bool Any() const {
        return participantChanged || participantFinished || participantCreated || heatStatusChanged ||
               lapInserted;
    }
    RefreshFlags& operator|=(const RefreshFlags& o) {
        participantChanged |= o.participantChanged;
        participantFinished |= o.participantFinished;
        participantCreated |= o.participantCreated;
        heatStatusChanged |= o.heatStatusChanged;
        lapInserted |= o.lapInserted;
        return *this;
    }
};
