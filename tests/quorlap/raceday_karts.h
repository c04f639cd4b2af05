#pragma once

// The karts of a race-day test whose decoder is a passing stream: kart n (from 1) carries the
// number n and the stream's n-th transponder, and its driver "Driver n" starts n-th in each heat.
#include "tests/quorlink/passingstream.h"
#include "tests/support/dbfixture.h"

#include <map>
#include <vector>

// The participants seated, per heat in kart order.
inline std::map<int, std::vector<int>> SeatKarts(const TestDatabase& db, int karts,
                                                 const std::vector<int>& heats) {
    std::map<int, std::vector<int>> seats;
    for (int kart = 0; kart < karts; ++kart) {
        const QString car =
            db.Value(QStringLiteral("INSERT INTO car (name,number,transponder,used) VALUES ('Kart',%1,%2,1) "
                                    "RETURNING autoid")
                         .arg(kart + 1)
                         .arg(PassingStream::FirstTransponder + kart));
        const QString person = db.Value(
            QStringLiteral("INSERT INTO person (name,lastname) VALUES ('Driver','%1') RETURNING autoid")
                .arg(kart + 1));
        for (int heat : heats)
            seats[heat].push_back(
                db.Value(QStringLiteral("INSERT INTO participant (activity,person,car,number,startpos,active,"
                                        "penaltypoint) VALUES (%1,%2,%3,%4,%4,1,0) RETURNING autoid")
                             .arg(heat)
                             .arg(person, car)
                             .arg(kart + 1))
                    .toInt());
    }
    return seats;
}
