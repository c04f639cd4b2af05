/*
 * Converts line settings between the text form, the fields of SerialLineSettings and a termios
 * structure. FromText replaces only the fields it can read, and ToText writes the fields back as
 * text. ApplyLineSettings edits the caller's structure without touching a device; the caller
 * passes the result to tcsetattr.
 */
#include "quorlink/serialportline.h"

namespace {
struct BaudEntry {
    int baud;
    speed_t speed;
};
constexpr BaudEntry kBauds[] = {
    {50, B50},          {75, B75},         {110, B110},         {134, B134},         {150, B150},
    {200, B200},        {300, B300},       {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},      {4800, B4800},     {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},    {115200, B115200}, {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},  {921600, B921600}, {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}};
} // namespace

QString SerialLineSettings::ToText() const {
    const char letters[] = {'N', 'O', 'E'};
    const char letter = parity >= 0 && parity <= 2 ? letters[parity] : 'N';
    return QStringLiteral("%1,%2,%3,%4").arg(baud).arg(QChar(letter)).arg(dataBits).arg(stopBits + 1);
}

void SerialLineSettings::FromText(const QString& text) {
    // "9600,N,8" has 8 characters and is ignored, while "300,N,8,1" has 9 and is read.
    if (text.size() <= 8)
        return;
    const int comma = text.indexOf(',');
    if (comma < 0)
        return;
    bool ok = false;
    const int b = text.left(comma).trimmed().toInt(&ok);
    if (ok && b > 0)
        baud = b;
    // Past the end this gives a null character, which matches no parity letter and has digit value
    // -1, so missing parts keep their value.
    const auto at = [&](int i) { return i < text.size() ? text[i] : QChar(); };
    switch (at(comma + 1).toUpper().toLatin1()) {
    case 'E':
        parity = 2;
        break;
    case 'N':
        parity = 0;
        break;
    case 'O':
        parity = 1;
        break;
    default:
        break;
    }
    // In "9600,N,8,1" the comma is at 4, the parity at 5, the data bits at 7 and the stop bits at
    // 9.
    const int data = at(comma + 3).digitValue();
    if (data >= 5 && data <= 8)
        dataBits = data;
    const int stop = at(comma + 5).digitValue();
    if (stop >= 1 && stop <= 3)
        stopBits = stop - 1;
}

speed_t BaudConstant(int baud) {
    for (const BaudEntry& e : kBauds)
        if (e.baud == baud)
            return e.speed;
    return 0;
}

bool ApplyLineSettings(termios& t, const SerialLineSettings& s, QString* error) {
    // Checked first, so on failure the caller's structure is unchanged.
    const speed_t speed = BaudConstant(s.baud);
    if (speed == 0) {
        if (error)
            *error = QStringLiteral("baud rate %1 not supported").arg(s.baud);
        return false;
    }
    cfmakeraw(&t);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= (s.dataBits >= 5 && s.dataBits <= 8) ? sizes[s.dataBits - 5] : CS8;
    if (s.parity == 1)
        t.c_cflag |= PARENB | PARODD;
    else if (s.parity == 2)
        t.c_cflag |= PARENB;
    // termios has no one and a half stop bits: that code means two, like code 2.
    if (s.stopBits == 1 || s.stopBits == 2)
        t.c_cflag |= CSTOPB;
    if (s.handshaking == 2)
        t.c_cflag |= CRTSCTS;
    t.c_cflag |= CLOCAL | CREAD;
    t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY | IGNPAR);
    // With IGNPAR and PARMRK off, a byte with a parity error is read as 0 and not dropped.
    t.c_iflag |= INPCK;
    t.c_cc[VSTART] = 0x11;
    t.c_cc[VSTOP] = 0x13;
    // Together with VTIME 0 this makes a read return at once, with 0 bytes if none are waiting.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    return true;
}
