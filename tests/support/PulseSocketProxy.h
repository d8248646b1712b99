#pragma once

#include <QString>

#include <atomic>
#include <thread>

namespace sonarglow::test {

// Stands between PulseAudio clients and a server's socket: it forwards every connection's traffic both
// ways until a client sends the chosen command, then closes both ends of that connection without
// passing the command on, as a server that dies at that very moment would. Runs on a thread of its own,
// so a client that blocks the main thread while it waits for the server is still served.
class PulseSocketProxy {
public:
    // The native protocol's number of the request that creates a record stream.
    static constexpr quint32 kCreateRecordStream = 5;

    PulseSocketProxy(const QString& listenPath, const QString& serverPath, quint32 cutAtCommand);
    ~PulseSocketProxy();
    PulseSocketProxy(const PulseSocketProxy&) = delete;
    PulseSocketProxy& operator=(const PulseSocketProxy&) = delete;

    // Listens on the path; false when the socket could not be made.
    bool start();
    QString address() const { return QStringLiteral("unix:") + m_listenPath; }
    // Connections cut so far.
    int cuts() const { return m_cuts.load(); }

private:
    struct Connection;
    void run();
    // Each false when the connection is over (an end, an error, or the command that cuts it).
    bool forwardFromServer(Connection& connection);
    bool forwardFromClient(Connection& connection);
    static void closeBoth(Connection& connection);

    QString m_listenPath;
    QString m_serverPath;
    quint32 m_cutAt;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<int> m_cuts{0};
};

} // namespace sonarglow::test
