/*
 * Reads tab-separated decoder lines, one per "\r\n", and sorts them by marker character: '@'
 * becomes a passing, '$' goes to the shared status line code and '#' to the shared signal code. An
 * unknown line ends Parse with false, while the lines after it stay in the buffer.
 */
#include "quorlink/decoderprotocolamb130_2.h"

#include "quorlink/decoderprotocolfields.h"
#include "quorlink/simformat.h"

#include <limits>

using namespace DecoderFields;

bool Amb130_2Protocol::Parse(PassingQueue& queue) {
    QByteArray line;
    while (TakeLine(line)) {
        if (line.contains('@')) {
            if (!HandlePassingLine(line, queue)) {
                LogUnrecognised(line);
                return false;
            }
        } else if (line.contains('$')) {
            if (!HandleStatusLine(line)) {
                QueueMessage(QStringLiteral("Undefined message switch protocol"));
                LogUnrecognised(line);
                return false;
            }
        } else if (line.contains('#')) {
            HandleStatusSignal(line);
        } else {
            LogUnrecognised(line);
            return false;
        }
    }
    return true;
}

bool Amb130_2Protocol::HandlePassingLine(const QByteArray& line, PassingQueue& queue) {
    const QList<QByteArray> fields = SplitTabs(line);
    // Field 7 is the last one a passing needs; a missing check field reads as empty, which Hex
    // accepts.
    if (fields.size() < 7)
        return false;
    const auto transponder = StrictUnsigned(Field(fields, 4), std::numeric_limits<uint32_t>::max());
    const auto passingTime = SecondsAsMilliseconds(Field(fields, 5));
    // Without a transponder or a time there is no lap to store; false makes Parse log the line.
    if (!transponder || *transponder == 0 || !passingTime)
        return false;
    // Only the check digits after the field's first character are looked at; Hex logs a bad one.
    Hex(Field(fields, 9).mid(1));
    // Decoders send the sequence in decimal; it only breaks ties and is stored with the lap.
    const int64_t sequence = LeadingInt(Field(fields, 3));
    // Clamping comes before the narrowing cast: "-5" gives 0, where a plain cast would give a huge
    // strength or hit count.
    const auto unsignedField = [](const QByteArray& f) {
        return uint32_t(std::clamp<int64_t>(LeadingInt(f), 0, std::numeric_limits<uint32_t>::max()));
    };
    queue.emplace_back(sequence, uint32_t(*transponder), *passingTime, unsignedField(Field(fields, 6)),
                       unsignedField(Field(fields, 7)), 0);
    return true;
}

QByteArray Amb130_2Protocol::FormatPassing(const Passing& passing, bool status) {
    return FormatAmb130_2Record(passing, status, SimulatedDecoderClock::ForRun());
}
