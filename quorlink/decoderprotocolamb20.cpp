/*
 * Splits the buffer at each '@' into records of decimal digits and turns those with a nonzero
 * number into passings. Records are delimited by the next '@' or the end of the buffer, not by
 * line ends, so '#' signals are looked for before, after and between them. Parse empties the
 * buffer on every call and gives true even when a record was refused; HandleRecord logs those.
 */
#include "quorlink/decoderprotocolamb20.h"

#include "keldra/util/debuglog.h"
#include "quorlink/decoderprotocolfields.h"
#include "quorlink/simformat.h"

#include <QRandomGenerator>
#include <QTime>

using namespace DecoderFields;

namespace {
const QString kCommLog = QStringLiteral("CommunicationError.txt");

bool AllDigits(const QByteArray& text) {
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return !text.isEmpty();
}
} // namespace

bool Amb20Protocol::Parse(PassingQueue& queue) {
    int at;
    while ((at = m_Buffer.indexOf('@')) >= 0) {
        // A status signal may come just before a record.
        if (m_Buffer.left(at).contains('#'))
            HandleStatusSignal(m_Buffer.left(at));
        // The '@' goes too, so the positions used in HandleRecord count from the first digit of
        // the number.
        m_Buffer.remove(0, at + 1);
        const int next = m_Buffer.indexOf('@');
        const QByteArray record = next >= 0 ? m_Buffer.left(next) : m_Buffer;
        m_Buffer.remove(0, record.size());
        HandleRecord(record, queue);
    }
    if (m_Buffer.contains('#'))
        HandleStatusSignal(m_Buffer);
    m_Buffer.clear();
    return true;
}

void Amb20Protocol::HandleRecord(const QByteArray& record, PassingQueue& queue) {
    // ... or just after one, behind its line end.
    const int end = record.indexOf("\r\n");
    // A '#' ahead of the line end is part of the record and not taken for a signal.
    if (end >= 0 && record.indexOf('#', end) >= 0)
        HandleStatusSignal(record.mid(end + 2));

    const QByteArray number = record.left(2);
    if (number.size() < 2 || !AllDigits(number)) {
        OutPutErrorToDebugFile(kCommLog, QStringLiteral("Amb20"), __LINE__,
                               QStringLiteral("Unknown szAMB20 record \"%1\"").arg(Printable(record)), 0);
        return;
    }
    // Number 0 is the decoder's status record "@00HHMMSS", not a car.
    if (number.toInt() == 0)
        return;
    // Ten digits are used, two for the number and eight for the time; the length check also asks
    // for two more characters, which are not read.
    if (record.size() < 12) {
        OutPutErrorToDebugFile(kCommLog, QStringLiteral("Amb20"), __LINE__,
                               QStringLiteral("String \"%1\" shorter than 12").arg(Printable(record)), 0);
        return;
    }
    // Checked before the conversions because toInt gives 0 for bad text, which would pass as a
    // valid but wrong time.
    if (!AllDigits(record.mid(2, 8))) {
        OutPutErrorToDebugFile(kCommLog, QStringLiteral("Amb20"), __LINE__,
                               QStringLiteral("Unknown szAMB20 record \"%1\"").arg(Printable(record)), 0);
        return;
    }
    const int64_t hours = record.mid(2, 2).toInt();
    const int64_t minutes = record.mid(4, 2).toInt();
    const int64_t hundredths = record.mid(6, 4).toInt(); // seconds and hundredths together
    // For "0712301545" the number is 7 and the time 12 h, 30 min and 1545 hundredths: 43200000 +
    // 1800000 + 15450 = 45015450 ms.
    const int64_t passingTime = hours * 3600000 + minutes * 60000 + hundredths * 10;
    queue.emplace_back(0, uint32_t(number.toInt()), passingTime, 0, 0, 0);
}

QByteArray Amb20Protocol::FormatPassing(const Passing& passing, bool status) {
    const int filler = int(QRandomGenerator::global()->bounded(200));
    return FormatAmb20Record(passing, status, filler, QTime::currentTime().msecsSinceStartOfDay());
}
