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
    // A garbled record must not become a passing with a made-up time or signal.
    const QByteArray timeField = line.mid(11, 8);
    const QByteArray hitsField = line.mid(19, 2);
    const QByteArray strengthField = line.mid(21, 2);
    const auto time = Hex(timeField);
    const auto hits = Hex(hitsField);
    const auto strength = Hex(strengthField);
    if (!time || !hits || !strength)
        return true;
    if (transponderField.size() < 6 || timeField.size() < 8 || hitsField.size() < 2 ||
        strengthField.size() < 2) {
        OutPutErrorToDebugFile(QStringLiteral("CommunicationError.txt"), QStringLiteral("ambstring"),
                               __LINE__, QStringLiteral("Short passing record \"%1\"").arg(Printable(line)),
                               0);
        return true;
    }
    // The time is a 32-bit count on the decoder; it sign-extends like the decoder's own.
    const int64_t passingTime = int32_t(uint32_t(*time));
    queue.emplace_back(0, uint32_t(*transponder), passingTime, uint32_t(*strength), uint32_t(*hits), 0);
    return true;
}

QByteArray Amb130Protocol::FormatPassing(const Passing& passing, bool status) {
    return FormatAmb130Record(passing, status);
}
