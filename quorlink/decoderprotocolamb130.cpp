#include "quorlink/decoderprotocolamb130.h"

#include "keldra/util/debuglog.h"
#include "quorlink/decoderprotocolfields.h"
#include "quorlink/simformat.h"

using namespace DecoderFields;

bool Amb130Protocol::Parse(PassingQueue& queue) {
    QByteArray line;
    while (TakeLine(line)) {
        const int dollar = line.indexOf('$');
        if (dollar >= 0) {
            if (!HandleDollarLine(line.mid(dollar), queue))
                return false;
        } else if (line.contains('#')) {
            HandleStatusSignal(line);
        } else {
            LogUnrecognised(line);
            return false;
        }
    }
    return true;
}

bool Amb130Protocol::HandleDollarLine(const QByteArray& line, PassingQueue& queue) {
    // Decoder answers are tab-separated; passing records never hold a tab.
    if (line.contains('\t')) {
        if (!HandleStatusLine(line))
            LogUnrecognised(line);
        return true;
    }
    const QByteArray transponderField = line.mid(5, 6);
    const auto transponder = Hex(transponderField);
    if (!transponder)
        return true; // logged as bad hex; like any unknown status line it is skipped
    if (*transponder == 0) {
        // "$0000" and its kin: a status record without a tab, known to nobody.
        if (transponderField.size() < 6 && line.size() > 5)
            LogUnrecognised(line);
        return true;
    }
    // A garbled time would corrupt the lap times, so the record goes; a garbled signal
    // field only loses that figure (logged), not the lap.
    const QByteArray timeField = line.mid(11, 8);
    const QByteArray hitsField = line.mid(19, 2);
    const QByteArray strengthField = line.mid(21, 2);
    const auto time = Hex(timeField);
    if (!time)
        return true;
    const uint64_t hits = Hex(hitsField).value_or(0);
    const uint64_t strength = Hex(strengthField).value_or(0);
    if (transponderField.size() < 6 || timeField.size() < 8 || hitsField.size() < 2 ||
        strengthField.size() < 2) {
        OutPutErrorToDebugFile(QStringLiteral("CommunicationError.txt"), QStringLiteral("ambstring"),
                               __LINE__, QStringLiteral("Short passing record \"%1\"").arg(Printable(line)),
                               0);
        return true;
    }
    // The time is a 32-bit count on the decoder; it sign-extends like the decoder's own.
    const int64_t passingTime = int32_t(uint32_t(*time));
    queue.emplace_back(0, uint32_t(*transponder), passingTime, uint32_t(strength), uint32_t(hits), 0);
    return true;
}

QByteArray Amb130Protocol::FormatPassing(const Passing& passing, bool status) {
    // The record holds the decoder's 32-bit count, which the parser reads as signed: the simulated
    // decoder counts the simulation's clock in 31 bits, which start again once every 24.8 days.
    Passing onDecoder = passing;
    onDecoder.passingTime = passing.passingTime & INT32_MAX;
    return FormatAmb130Record(onDecoder, status);
}
