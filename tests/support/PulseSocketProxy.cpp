/*
 * Relays bytes and passed file descriptors between Unix sockets, with one thread polling a wake
 * pipe, the listening socket and both ends of each connection. Server traffic passes as it comes,
 * while client traffic is gathered into whole packets so that a chosen command can end the
 * connection. Other threads never touch the connections: they leave a request under m_mutex and
 * write to the pipe, and run() carries it out once start() has launched the thread.
 */
#include "PulseSocketProxy.h"

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QtEndian>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace sonarglow::test {

namespace {

// A packet of the native protocol: a descriptor of five big-endian words (payload length, channel,
// two offset words, flags), then the payload. Commands travel on the control channel; their payload
// starts with the command number as a tagged 32-bit word.
constexpr qsizetype kDescriptorBytes = 20;
constexpr quint32 kControlChannel = 0xffffffffu;
constexpr char kTagU32 = 'L';

constexpr int kMaxFds = 16;


// Reads what is there with the descriptors that came along (the server hands its shared ring's
// descriptors to the client this way); 0 at the end of the stream, -1 on an error.
ssize_t receive(int fd, char* data, std::size_t size, std::vector<int>* fds)
{
    iovec vector{data, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFds)];
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    // The flag makes received descriptors close-on-exec from the start, so a process the test
    // launches meanwhile does not inherit them and hold them open.
    const ssize_t got = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); got > 0 && header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
            continue;
        // cmsg_len counts the header too. On 64-bit Linux two descriptors give 24 bytes, of which
        // 16 are header: (24 - 16) / 4 = 2.
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        const int* received = reinterpret_cast<const int*>(CMSG_DATA(header));
        fds->insert(fds->end(), received, received + count);
    }
    return got;
}

// Writes everything, the descriptors with the first piece; they are closed here once sent.
bool sendAll(int fd, const char* data, qsizetype size, std::vector<int>* fds)
{
    while (size > 0) {
        iovec vector{const_cast<char*>(data), std::size_t(size)};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFds)] = {};
        msghdr message{};
        message.msg_iov = &vector;
        message.msg_iovlen = 1;
        const std::size_t count = std::min<std::size_t>(fds->size(), kMaxFds);
        if (count > 0) {
            message.msg_control = control;
            // The buffer length includes the padding after the data, cmsg_len below does not: for
            // one descriptor on 64-bit Linux, 24 against 20.
            message.msg_controllen = CMSG_SPACE(sizeof(int) * count);
            cmsghdr* header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(sizeof(int) * count);
            std::memcpy(CMSG_DATA(header), fds->data(), sizeof(int) * count);
        }
        // Without MSG_NOSIGNAL a peer that has closed its end would raise SIGPIPE and end the
        // whole test process.
        const ssize_t written = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (written <= 0)
            return false;
        // The message holds its own references to the descriptors, so these copies can go. Taking
        // them off the list keeps a short write from sending or closing them again with the next
        // piece.
        for (std::size_t i = 0; i < count; ++i)
            ::close((*fds)[i]);
        fds->erase(fds->begin(), fds->begin() + qsizetype(count));
        data += written;
        size -= written;
    }
    return true;
}

int connectTo(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::strncpy(address.sun_path, name.constData(), sizeof(address.sun_path) - 1);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

} // namespace

struct PulseSocketProxy::Connection {
    int client = -1;
    int server = -1;
    QByteArray fromClient;      // not yet forwarded: at most one incomplete packet
    std::vector<int> clientFds; // descriptors that came with it
};

// The -1 left in both members marks the connection as over, which is how run() finds the ones to
// erase. Descriptors that were received but not forwarded belong to this process and are closed
// too.
void PulseSocketProxy::closeBoth(Connection& connection)
{
    ::close(connection.client);
    ::close(connection.server);
    connection.client = connection.server = -1;
    for (int fd : connection.clientFds)
        ::close(fd);
    connection.clientFds.clear();
}

PulseSocketProxy::PulseSocketProxy(const QString& listenPath, const QString& serverPath, quint32 cutAtCommand)
    : m_listenPath(listenPath)
    , m_serverPath(serverPath)
    , m_cutAt(cutAtCommand)
{
}

PulseSocketProxy::~PulseSocketProxy()
{
    // Not joinable when start() failed or was not called; then just the sockets and pipe are
    // cleaned up.
    if (m_thread.joinable()) {
        {
            const std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        wake();
        m_thread.join();
    }
    // After the join, because the thread polls the listener and the pipe until it ends.
    stopListening();
    for (int fd : m_wake) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool PulseSocketProxy::start()
{
    // The non-blocking read end lets run() drain the pipe until it is empty. The socket listens
    // before the thread starts, so clients can connect as soon as this returns.
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0 || !listen())
        return false;
    m_thread = std::thread([this] { run(); });
    return true;
}

// Called by start() before the thread exists and afterwards on the proxy's thread, so m_listener
// needs no lock. The path is unlinked first because bind fails on an existing name, even one whose
// socket is dead.
bool PulseSocketProxy::listen()
{
    m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(m_listenPath);
    std::strncpy(address.sun_path, name.constData(), sizeof(address.sun_path) - 1);
    ::unlink(name.constData());
    if (m_listener >= 0 && ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0
        && ::listen(m_listener, 8) == 0)
        return true;
    stopListening();
    return false;
}

// Nothing listens on the path then: a client's connect fails at once, as with a server that is gone.
void PulseSocketProxy::stopListening()
{
    if (m_listener >= 0)
        ::close(m_listener);
    m_listener = -1;
    ::unlink(QFile::encodeName(m_listenPath).constData());
}

void PulseSocketProxy::wake()
{
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &byte, 1);
}

void PulseSocketProxy::stopServing()
{
    // Without the thread nobody would clear the request, and the wait below would not end.
    if (!m_thread.joinable())
        return;
    std::unique_lock lock(m_mutex);
    m_stopRequested = true;
    // Drops a return that was scheduled earlier, which would otherwise undo this stop.
    m_serveAt.reset();
    wake();
    // The wait releases the mutex, which run() needs to see the request; it clears the flag after
    // closing everything.
    m_stopped.wait(lock, [this] { return !m_stopRequested; });
}

void PulseSocketProxy::serveAgainAfter(int delayMs)
{
    {
        const std::lock_guard lock(m_mutex);
        // Kept as a point in time, so wake-ups in between do not lengthen the delay; a later call
        // replaces it.
        m_serveAt = Clock::now() + std::chrono::milliseconds(delayMs);
    }
    wake();
}

bool PulseSocketProxy::forwardFromServer(Connection& connection)
{
    char buffer[65536];
    std::vector<int> passed;
    const ssize_t got = receive(connection.server, buffer, sizeof(buffer), &passed);
    const bool sent = got > 0 && sendAll(connection.client, buffer, got, &passed);
    // sendAll takes the descriptors it sent off the list, so this closes just those left after a
    // failure.
    for (int fd : passed)
        ::close(fd);
    return sent;
}

bool PulseSocketProxy::forwardFromClient(Connection& connection)
{
    char buffer[65536];
    const ssize_t got = receive(connection.client, buffer, sizeof(buffer), &connection.clientFds);
    if (got <= 0)
        return false;
    connection.fromClient.append(buffer, got);
    // Whole packets only, so each command can be looked at before it passes.
    while (connection.fromClient.size() >= kDescriptorBytes) {
        const auto* words = reinterpret_cast<const uchar*>(connection.fromClient.constData());
        // The length word covers the payload alone: 10 there means a packet of 30 bytes. With 45
        // bytes gathered, 30 are forwarded and 15 stay for the next read.
        const qsizetype packet = kDescriptorBytes + qFromBigEndian<quint32>(words);
        if (connection.fromClient.size() < packet)
            break;
        const uchar* payload = words + kDescriptorBytes;
        // The channel is the second word, at byte 4. Five payload bytes are needed for the tag and
        // the number: 'L' 0 0 0 5 is command 5.
        const bool isCommand = qFromBigEndian<quint32>(words + 4) == kControlChannel
                               && packet >= kDescriptorBytes + 5 && payload[0] == uchar(kTagU32);
        if (isCommand && qFromBigEndian<quint32>(payload + 1) == m_cutAt) {
            // Packets ahead of this one have already gone to the server; run() closes both ends on
            // the false.
            ++m_cuts;
            return false;
        }
        if (!sendAll(connection.server, connection.fromClient.constData(), packet, &connection.clientFds))
            return false;
        connection.fromClient.remove(0, packet);
    }
    return true;
}

void PulseSocketProxy::run()
{
    std::vector<Connection> connections;
    for (;;) {
        int timeoutMs = -1;
        {
            const std::lock_guard lock(m_mutex);
            if (m_quit)
                break;
            if (m_stopRequested) {
                for (Connection& connection : connections)
                    closeBoth(connection);
                connections.clear();
                stopListening();
                m_stopRequested = false;
                m_stopped.notify_all();
            }
            if (m_serveAt) {
                // Rounded up, so that 0.4 ms left polls for 1 ms rather than spinning with a
                // timeout of 0.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*m_serveAt - Clock::now()).count();
                if (left > 0) {
                    timeoutMs = int(left);
                } else {
                    m_serveAt.reset();
                    if (m_listener < 0 && !listen())
                        qWarning("the proxy could not listen again on %s", qPrintable(m_listenPath));
                }
            }
        }
        // A closed listener is -1, which poll passes over.
        std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
        // Connection i has its client at index 2 + 2i and its server at 3 + 2i, so the list must
        // not change until the results have been read.
        for (const Connection& connection : connections) {
            fds.push_back({connection.client, POLLIN, 0});
            fds.push_back({connection.server, POLLIN, 0});
        }
        // A timeout means the time to serve again has come; the next turn acts on it.
        if (::poll(fds.data(), nfds_t(fds.size()), timeoutMs) <= 0)
            continue;
        if (fds[0].revents) {
            // Requests first: a stop ends the connections polled here.
            char drained[64];
            while (::read(m_wake[0], drained, sizeof(drained)) > 0) {
            }
            continue;
        }
        for (std::size_t i = 0; i < connections.size(); ++i) {
            // Any event counts, a hang-up or error too: the read then reports the end. Once the
            // server side is over, the client's data is no longer read.
            const bool open = (!fds[3 + 2 * i].revents || forwardFromServer(connections[i]))
                              && (!fds[2 + 2 * i].revents || forwardFromClient(connections[i]));
            if (!open)
                closeBoth(connections[i]);
        }
        std::erase_if(connections, [](const Connection& connection) { return connection.client < 0; });
        if (fds[1].revents & POLLIN) {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            // Each client gets a server connection of its own; when the server cannot be reached,
            // the client is accepted and closed at once.
            const int server = client >= 0 ? connectTo(m_serverPath) : -1;
            if (server >= 0)
                connections.push_back({client, server, {}, {}});
            else if (client >= 0)
                ::close(client);
        }
    }
    for (Connection& connection : connections)
        closeBoth(connection);
}

} // namespace sonarglow::test
