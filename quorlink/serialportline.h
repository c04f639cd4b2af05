#pragma once

#include <QString>
#include <termios.h>

// Line settings of a serial port and how they map onto termios.
struct SerialLineSettings {
    int baud = 9600;
    int dataBits = 8;
    int parity = 0;   // 0 none, 1 odd, 2 even
    int stopBits = 0; // 0 one, 1 one and a half, 2 two
    int handshaking = 0;

    // "9600,N,8,1": parity letter, stop-bit code + 1.
    QString ToText() const;
    // Reads a text longer than 8 characters: baud up to the first ',', the parity letter right
    // after it, the data-bit digit two places further and the stop-bit digit two more. Parts
    // that do not fit keep their value; shorter texts change nothing.
    void FromText(const QString& text);
};

// The termios speed for a baud rate; 0 when the system has none for it.
speed_t BaudConstant(int baud);

// Raw 8-bit-clean line with the settings applied; reads never block (the reader polls).
// False (with the reason) when the baud rate has no termios speed.
bool ApplyLineSettings(termios& t, const SerialLineSettings& settings, QString* error);
