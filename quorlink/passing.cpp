/*
 * Orders, prints and empties the queue of passings that are not yet stored. The log lines and the
 * stream operator share ToString, so they show the same text. On quitting, the question comes
 * first and the logging, which drains the queue, only after an OK.
 */
#include "quorlink/passing.h"

#include "keldra/util/debuglog.h"
#include "keldra/util/prompter.h"

#include <algorithm>
#include <ostream>

// The flag is the last argument but the first member; the integer types convert silently, so
// swapped arguments still compile.
Passing::Passing(int64_t sequence_, uint32_t transponder_, int64_t passingTime_, uint32_t strength_,
                 uint32_t hits_, int32_t flag_)
    : flag(flag_), sequence(sequence_), transponder(transponder_), passingTime(passingTime_),
      strength(strength_), hits(hits_) {}

QString Passing::ToString() const {
    return QStringLiteral("Transponder = %1 Passingtime =%2 sequence=%3 Strength= %4 Hit=%5 Flag=%6")
        .arg(transponder)
        .arg(passingTime)
        .arg(sequence)
        .arg(strength)
        .arg(hits)
        .arg(flag);
}

bool operator<(const Passing& a, const Passing& b) {
    if (a.passingTime != b.passingTime)
        return a.passingTime < b.passingTime;
    // Time 1000 with sequence 9 sorts before time 1001 with sequence 2; sequence decides only at
    // equal times.
    return a.sequence < b.sequence;
}

std::ostream& operator<<(std::ostream& out, const Passing& p) {
    return out << p.ToString().toStdString();
}

void SortPassingQueue(PassingQueue& queue) {
    // Stable, so passings equal in both keys keep their arrival order.
    std::stable_sort(queue.begin(), queue.end());
}

bool ConfirmQuitWithQueuedPassings(PassingQueue& queue) {
    using namespace MessageBox;
    if (queue.empty())
        return true;
    if (KMessageBox(
            QStringLiteral("Exists passings in buffer that is not saved. Do you wan't to quit anyway"),
            MB_OKCANCEL | MB_ICONERROR) != IDOK)
        return false;
    // Reads the queue after the answer, so passings added while the box was open are written too.
    LogQueuedPassings(queue);
    return true;
}

void LogQueuedPassings(PassingQueue& queue) {
    if (queue.empty())
        return;
    const QString log = QStringLiteral("CommunicationError.txt");
    const QString source = QStringLiteral("mainfrm");
    OutPutErrorToDebugFile(log, source, __LINE__,
                           QStringLiteral("Passing array not empty writing sql to file"), 0);
    while (!queue.empty()) {
        OutPutErrorToDebugFile(log, source, __LINE__, queue.front().ToString(), 0);
        // Removed only after its line was handed to the log, so an exception there leaves the
        // passing queued.
        queue.pop_front();
    }
}
