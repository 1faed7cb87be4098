#pragma once

// A listening socket on 127.0.0.1 that accepts no connection: its backlog holds one, which a
// filler takes, so that a client's connect to it stays in SYN sent until the client gives up.
// For tests and benchmarks of a cancel while connecting.

#include <QByteArray>
#include <QFile>
#include <QList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class StalledListener {
public:
    StalledListener()
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), size);
        ::listen(m_listener, 0);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
        m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(m_filler, reinterpret_cast<sockaddr*>(&address), size);
    }
    ~StalledListener()
    {
        ::close(m_filler);
        ::close(m_listener);
    }
    StalledListener(const StalledListener&) = delete;
    StalledListener& operator=(const StalledListener&) = delete;

    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    int m_filler = -1;
    quint16 m_port = 0;
};

// This machine's TCP sockets to 127.0.0.1:`port` in a state, from /proc/net/tcp (state codes: "01"
// established, "02" SYN sent); -1 when it cannot be read.
inline int clientSockets(quint16 port, const char* state)
{
    QFile file(QStringLiteral("/proc/net/tcp"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray remote
        = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    int count = 0;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& entry : lines) {
        const QList<QByteArray> fields = entry.simplified().split(' ');
        if (fields.size() > 3 && fields[2] == remote && fields[3] == state)
            ++count;
    }
    return count;
}
