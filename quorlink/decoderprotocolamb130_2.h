#pragma once

#include "quorlink/decoderprotocol.h"

// "AMB130_2" (B Enhanced): tab-separated records "@", -, sequence, transponder, seconds,
// strength, hits, -, check; "$" status lines and tabbed "#" status signals.
class Amb130_2Protocol : public DecoderProtocol {
public:
    using DecoderProtocol::DecoderProtocol;
    bool Parse(PassingQueue& queue) override;
    QString Name() const override { return QStringLiteral("AMB130_2"); }
    QByteArray FormatPassing(const Passing& passing, bool status) override;

protected:
    bool TabbedSignals() const override { return true; }

private:
    bool HandlePassingLine(const QByteArray& line, PassingQueue& queue);
};
