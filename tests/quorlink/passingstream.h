#pragma once

#include "tests/quorlink/fakedecoder.h"

#include <QString>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// A decoder that reads a heat of karts in a steady stream of "AMB130_2" passing records, as many
// laps per kart as asked. Records made while nobody is linked wait, as in a real decoder, and go
// out after the next greeting, behind the last few records of the link before, sent again as
// decoders do. Every record counts as sent once the link took it.
class PassingStream {
public:
    struct Sent {
        uint32_t transponder;
        int64_t passingTime;
        int sequence = 0;
    };
    static constexpr uint32_t FirstTransponder = 4711;
    static constexpr size_t Repeated = 8;

    PassingStream(FakeDecoder& decoder, int karts, int laps)
        : m_Decoder(decoder), m_Karts(karts), m_Laps(laps) {}

    int Total() const { return m_Karts * m_Laps; }
    bool AllMade() const { return m_Made == Total(); }
    bool AllSent() const { return AllMade() && m_Waiting.empty(); }
    const std::vector<Sent>& SentPassings() const { return m_Sent; }
    // Records sent again after a new greeting.
    const std::vector<Sent>& SentAgain() const { return m_SentAgain; }
    int Made() const { return m_Made; }

    // The next passing of the heat, and every few passings a sign of life.
    void Next() { Burst(1); }
    // Passings that come all at once, as after a bunch of karts crossed the line together.
    void Burst(int count) {
        for (int i = 0; i < count && !AllMade(); ++i)
            Make();
        Flush();
    }
    // The decoder ends the link the orderly way: what it sent arrives before the end.
    void DropLink() { m_Decoder.Forget(); }
    // Takes a returning link, greets it and sends what waited; false while nobody is there. A link
    // that the program ended (its link check drops a decoder it thinks silent) is let go first, as
    // a decoder does, so that the program's next link is taken.
    bool Relink() {
        LetGoOfAnEndedLink();
        if (m_Decoder.Connected())
            return true;
        if (!m_Decoder.TryAccept())
            return false;
        std::string text = FakeDecoder::StatusSignal();
        const size_t from = m_Sent.size() - std::min(m_Sent.size(), Repeated);
        for (size_t i = from; i < m_Sent.size(); ++i)
            text += Record(m_Sent[i]);
        if (m_Decoder.Send(text))
            m_SentAgain.insert(m_SentAgain.end(), m_Sent.begin() + ptrdiff_t(from), m_Sent.end());
        Flush();
        return true;
    }
    void Flush() {
        LetGoOfAnEndedLink();
        if (!m_Decoder.Connected())
            return;
        std::string text;
        if (++m_SinceSignal >= 20) {
            m_SinceSignal = 0;
            text = FakeDecoder::StatusSignal();
        }
        for (const Sent& s : m_Waiting)
            text += Record(s);
        if (!m_Decoder.Send(text))
            return;
        m_Sent.insert(m_Sent.end(), m_Waiting.begin(), m_Waiting.end());
        m_Waiting.clear();
    }

private:
    void LetGoOfAnEndedLink() {
        if (m_Decoder.ClientGone())
            m_Decoder.Forget();
    }
    void Make() {
        const int kart = m_Made % m_Karts, lap = m_Made / m_Karts;
        ++m_Made;
        const uint32_t transponder = FirstTransponder + uint32_t(kart);
        // 30 s laps, the karts a second apart.
        const int64_t time = 100000 + int64_t(lap) * 30000 + int64_t(kart) * 1000;
        m_Waiting.push_back({transponder, time, ++m_Sequence});
    }
    static std::string Record(const Sent& s) {
        return "@\t20\t" + std::to_string(s.sequence) + "\t" + std::to_string(s.transponder) + "\t" +
               QString::number(double(s.passingTime) / 1000.0, 'f', 3).toStdString() +
               "\t100\t50\t2\txE0DE\r\n";
    }

    FakeDecoder& m_Decoder;
    int m_Karts;
    int m_Laps;
    int m_Made = 0;
    int m_Sequence = 0;
    int m_SinceSignal = 0;
    std::vector<Sent> m_Waiting;
    std::vector<Sent> m_Sent;
    std::vector<Sent> m_SentAgain;
};
