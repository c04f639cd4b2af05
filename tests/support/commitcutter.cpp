/*
 * Relays PostgreSQL connections between two Unix sockets on a thread of its own. Run accepts a
 * client and Serve carries its traffic until an end closes, the cut happens or the destructor
 * calls; only then is the next client accepted. Bytes from the server pass unread, while bytes
 * from the client are split into messages so that a COMMIT can be recognised. The test's thread
 * and the relay share only the two atomic flags and the wake pipe.
 */
#include "tests/support/commitcutter.h"

#include <arpa/inet.h>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// libpq looks for a socket of this name in the directory it is given as host, so both the
// listening and the outgoing side build it here.
sockaddr_un SocketAddress(const QString& dir, const QString& port) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = (dir + "/.s.PGSQL." + port).toUtf8();
    // A path of exactly the array's size is refused too, since the zeroed structure must keep one
    // byte as terminator.
    if (size_t(path.size()) >= sizeof(address.sun_path))
        throw std::runtime_error("socket path too long: " + path.toStdString());
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return address;
}

bool SendAll(int s, const char* data, size_t size) {
    while (size > 0) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error instead of a signal that would end the test process.
        const ssize_t n = send(s, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Splits what the program sends into protocol messages: the start-up message has no type byte,
// every later one has a type byte and a length that counts itself.
class MessageReader {
public:
    void Add(const char* data, size_t size) { m_Buffer.append(data, size); }
    // The next whole message, or false.
    bool Next(std::string& message) {
        const size_t head = m_Started ? 5 : 4;
        if (m_Buffer.size() < head)
            return false;
        uint32_t length;
        std::memcpy(&length, m_Buffer.data() + head - 4, 4);
        // A COMMIT query has 7 bytes of text with its zero and a length of 11, so its total is 5 -
        // 4 + 11 = 12. For the start-up message the total is the length itself.
        const size_t total = head - 4 + ntohl(length);
        if (m_Buffer.size() < total)
            return false;
        message = m_Buffer.substr(0, total);
        m_Buffer.erase(0, total);
        m_Started = true;
        return true;
    }
    static bool IsCommit(const std::string& message) {
        // Matches simple queries whose text starts with COMMIT in capitals. The size check comes
        // first because compare throws if position 5 lies beyond the end.
        return message.size() > 5 && message[0] == 'Q' && message.compare(5, 6, "COMMIT") == 0;
    }

private:
    std::string m_Buffer;
    bool m_Started = false;
};
} // namespace

CommitCutter::CommitCutter(const TestCluster& cluster) : m_Cluster(cluster) {
    m_Listen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = SocketAddress(m_Dir.Path(), m_Cluster.port);
    if (m_Listen < 0 || bind(m_Listen, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(m_Listen, 8) != 0 || pipe(m_Wake) != 0)
        throw std::runtime_error("commit cutter: no socket");
    // Started last, because Run uses the listening socket and the pipe at once.
    m_Thread = std::thread([this] { Run(); });
}

CommitCutter::~CommitCutter() {
    // The byte is never read, so the pipe stays readable: it first ends a running Serve and then
    // Run. The descriptors are closed after the join because the thread polls them until then.
    const char stop = 0;
    (void)write(m_Wake[1], &stop, 1);
    m_Thread.join();
    close(m_Listen);
    close(m_Wake[0]);
    close(m_Wake[1]);
}

QString CommitCutter::Server() const {
    return m_Dir.Path() + ":" + m_Cluster.port;
}

void CommitCutter::Run() {
    for (;;) {
        pollfd p[2] = {{m_Listen, POLLIN, 0}, {m_Wake[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0 || p[1].revents)
            return;
        // Other clients wait in the listen queue while one is being served.
        const int client = accept4(m_Listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        Serve(client);
        close(client);
    }
}

void CommitCutter::Serve(int client) {
    const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = SocketAddress(m_Cluster.host, m_Cluster.port);
    if (server < 0 || connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        if (server >= 0)
            close(server);
        // Run then closes the client, so an unreachable server looks like a lost connection.
        return;
    }
    MessageReader reader;
    char buffer[65536];
    bool cutting = false;
    for (;;) {
        pollfd p[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {m_Wake[0], POLLIN, 0}};
        if (poll(p, 3, -1) < 0 || p[2].revents)
            break;
        if (p[1].revents) {
            const ssize_t n = recv(server, buffer, sizeof(buffer), 0);
            // The server has answered the COMMIT: the program never hears it.
            if (n <= 0 || cutting || !SendAll(client, buffer, size_t(n)))
                break;
        }
        // Once cutting, nothing more is read from the client; the loop only waits for the server's
        // answer.
        if (p[0].revents && !cutting) {
            const ssize_t n = recv(client, buffer, sizeof(buffer), 0);
            if (n <= 0)
                break;
            reader.Add(buffer, size_t(n));
            std::string message;
            bool passed = true;
            // One read can hold several messages or part of one; an incomplete message stays in
            // the reader until the rest arrives.
            while (passed && reader.Next(message)) {
                passed = SendAll(server, message.data(), message.size());
                if (m_Armed && MessageReader::IsCommit(message)) {
                    // Disarmed at once so that a repeated COMMIT on a new connection passes. Cut()
                    // turns true here, when the COMMIT is sent on, which is before the connection
                    // ends.
                    m_Armed = false;
                    cutting = true;
                    m_Cut = true;
                }
            }
            if (!passed)
                break;
        }
    }
    close(server);
}
