#pragma once

#include "quorlink/decoderprotocol.h"

// "szAMB130" (A Tranx-1): fixed-position hex records "$" + 4 unread + transponder(6) + time(8)
// + hits(2) + strength(2), one per line.
class Amb130Protocol : public DecoderProtocol {
public:
    using DecoderProtocol::DecoderProtocol;
    bool Parse(PassingQueue& queue) override;
    QString Name() const override { return QStringLiteral("szAMB130"); }
    QByteArray FormatPassing(const Passing& passing, bool status) override;

private:
    // False when the passing line is not recognised.
    bool HandleDollarLine(const QByteArray& line, PassingQueue& queue);
};
