#pragma once

#include <QString>
#include <cstdint>
#include <deque>
#include <iosfwd>

// One crossing of the timing loop as a decoder reported it, before it becomes a lap.
struct Passing {
    Passing() = default;
    Passing(int64_t sequence, uint32_t transponder, int64_t passingTime, uint32_t strength, uint32_t hits,
            int32_t flag);

    int32_t flag = 0;     // decoder flags, stored as LAP.FLAG
    int64_t sequence = 0; // the decoder's running number; tie-break of the order
    uint32_t transponder = 0;
    int64_t passingTime = 0; // milliseconds on the decoder's clock
    uint32_t strength = 0;
    uint32_t hits = 0;

    bool operator==(const Passing&) const = default;

    // The line that the error log and the log view show for this passing.
    QString ToString() const;
};

// Passing time first, then sequence.
bool operator<(const Passing& a, const Passing& b);
std::ostream& operator<<(std::ostream& out, const Passing& p);

// Producers append at the back; insertion sorts, then takes from the front.
using PassingQueue = std::deque<Passing>;

void SortPassingQueue(PassingQueue& queue);

// Asked when the program is closed. An empty queue asks nothing and answers true. With passings
// waiting the user may cancel (false, queue untouched); on OK every passing is written to the
// communication error log, front first, and removed, so none is lost without a trace.
bool ConfirmQuitWithQueuedPassings(PassingQueue& queue);
// The same without asking, for a close that nobody watches; nothing is written for an empty queue.
void LogQueuedPassings(PassingQueue& queue);
