#pragma once

#include <QString>

class CKalveroDB;
class MiCDateTime;

// Writes of the activity tree's drag and drop. Database errors reach the caller; the
// change stamps are written only after the rows are stored.

// The activity's start becomes date; "U_ACTIVITY" is stamped.
void MoveActivityDate(CKalveroDB* db, int activityId, const MiCDateTime& date);

// The part of a participant row that travels with the driver; car, transponder and
// penalties stay with the row.
struct ParticipantSeat {
    int id = 0;
    int number = 0; // 0 stores NULL
    int startPos = 0;
    bool active = false;
    int person = 0; // 0 stores NULL: an entry without a driver
    int activity = 0;
};

// Row y takes x's values and row x takes y's, both or neither (one transaction);
// "U_PARTICIPANT" is stamped after the commit.
void ExchangeParticipantSeats(CKalveroDB* db, const ParticipantSeat& x, const ParticipantSeat& y);
