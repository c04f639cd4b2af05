#pragma once

#include <QString>

// The decoder link's status line of the ten-second timer: seconds connected counting up, or
// seconds without a decoder counting up behind " DISCONNECTED ".
class LinkStatus {
public:
    static constexpr int StepSeconds = 10;

    struct Tick {
        QString text;
        // The first silent tick after a connected period (or at start): drop the TCP link so that it
        // reconnects.
        bool dropLink = false;
    };
    Tick Next(bool up);
    // Positive while up, negative while down.
    int Seconds() const { return m_Seconds; }

private:
    int m_Seconds = 0;
};
