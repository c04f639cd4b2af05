#pragma once

#include "tests/support/patience.h"

#include <QElapsedTimer>
#include <QString>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

// A pseudo-terminal pair: the port opens the terminal end, the test plays the decoder at the other.
class Pty {
public:
    Pty() {
        int slave = -1;
        if (::openpty(&m_Master, &slave, nullptr, nullptr, nullptr) == 0) {
            m_Path = QString::fromLocal8Bit(::ptsname(m_Master));
            m_Slave = slave;
        }
        ::fcntl(m_Master, F_SETFL, ::fcntl(m_Master, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() {
        CloseMaster();
        if (m_Slave >= 0)
            ::close(m_Slave);
    }
    const QString& Path() const { return m_Path; }
    int Master() const { return m_Master; }
    void CloseMaster() {
        if (m_Master >= 0)
            ::close(m_Master);
        m_Master = -1;
    }
    void Write(const QByteArray& bytes) const {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_Master, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0)
                done += n;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Bytes at the terminal end that nobody has read yet.
    int Unread() const {
        int count = 0;
        return m_Slave >= 0 && ::ioctl(m_Slave, FIONREAD, &count) == 0 ? count : -1;
    }
    // Waits, without reading, until the far end has written something.
    bool WaitReadable() const {
        pollfd p{m_Master, POLLIN, 0};
        return ::poll(&p, 1, kPatienceMs) > 0;
    }
    // Reads what has arrived until count bytes are there or the time is up.
    QByteArray Read(qsizetype count, int ms = kPatienceMs) const {
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        while (out.size() < count && timer.elapsed() < ms) {
            pollfd p{m_Master, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) {
                char buf[4096];
                const ssize_t n = ::read(m_Master, buf, sizeof buf);
                if (n > 0)
                    out.append(buf, n);
            }
        }
        return out;
    }
    termios Attributes() const {
        termios t{};
        ::tcgetattr(m_Master, &t);
        return t;
    }

private:
    int m_Master = -1;
    int m_Slave = -1;
    QString m_Path;
};
