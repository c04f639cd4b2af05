#pragma once

#include "tests/support/dbfixture.h"

#include <QString>
#include <string>
#include <tuple>

// Passings a decoder sent, told apart by transponder (first + i for passing i) and counted where
// they ended: a lap in the database or a line of the error log.
struct SentPassings {
    int first;
    int count;

    // "AMB130_2" text of passing i: i seconds after 100 s.
    std::string Record(int i) const {
        return "@\t20\t" + std::to_string(i + 1) + "\t" + std::to_string(first + i) + "\t" +
               std::to_string(100 + i) + ".000\t50\t5\t2\txE0DE\r\n";
    }
    std::string Records(int from, int to) const {
        std::string text;
        for (int i = from; i < to; ++i)
            text += Record(i);
        return text;
    }
    // How many are a lap once and nowhere else, a line of the log once and nowhere else, and
    // neither (lost, stored twice, or both stored and logged).
    std::tuple<int, int, int> Tally(const TestDatabase& db, const QString& log) const {
        int stored = 0, logged = 0, wrong = 0;
        for (int i = 0; i < count; ++i) {
            const qint64 time = (100 + i) * 1000LL;
            const int laps =
                db.Value(QStringLiteral("SELECT count(*) FROM dba.lap WHERE transponder = %1 AND "
                                        "passingtime = %2")
                             .arg(first + i)
                             .arg(time))
                    .toInt();
            const int lines =
                int(log.count(QStringLiteral("Transponder = %1 Passingtime =%2 ").arg(first + i).arg(time)));
            if (laps == 1 && lines == 0)
                ++stored;
            else if (laps == 0 && lines == 1)
                ++logged;
            else
                ++wrong;
        }
        return {stored, logged, wrong};
    }
};
