#pragma once

#include "quorlink/decoderprotocol.h"

// "szAMB20": records start at '@': transponder(2) HH MM SSss, decimal; "#" status signals.
class Amb20Protocol : public DecoderProtocol {
public:
    using DecoderProtocol::DecoderProtocol;
    bool Parse(PassingQueue& queue) override;
    QString Name() const override { return QStringLiteral("szAMB20"); }
    QByteArray FormatPassing(const Passing& passing, bool status) override;

private:
    void HandleRecord(const QByteArray& record, PassingQueue& queue);
};
