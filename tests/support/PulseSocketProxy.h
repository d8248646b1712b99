#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace sonarglow::test {

// Stands between PulseAudio clients and a server's socket: it forwards every connection's traffic both
// ways until a client sends the chosen command, then closes both ends of that connection without
// passing the command on, as a server that dies at that very moment would. It can also go away as a
// whole and come back, as a restarting server does, but at a time of the test's choosing rather than
// whenever a new server process is up. Runs on a thread of its own, so a client that blocks the main
// thread while it waits for the server is still served.
class PulseSocketProxy {
public:
    // The native protocol's number of the request that creates a record stream.
    static constexpr quint32 kCreateRecordStream = 5;
    // No command cuts a connection.
    static constexpr quint32 kNoCommand = 0xffffffffu;

    PulseSocketProxy(const QString& listenPath, const QString& serverPath, quint32 cutAtCommand = kNoCommand);
    ~PulseSocketProxy();
    PulseSocketProxy(const PulseSocketProxy&) = delete;
    PulseSocketProxy& operator=(const PulseSocketProxy&) = delete;

    // Listens on the path; false when the socket could not be made.
    bool start();
    QString address() const { return QStringLiteral("unix:") + m_listenPath; }
    // Connections cut at the command so far.
    int cuts() const { return m_cuts.load(); }

    // Closes every connection and the socket, as a dying server does; new clients are refused from the
    // return on.
    void stopServing();
    // Listens again that long after the call, without waiting for it.
    void serveAgainAfter(int delayMs);

private:
    struct Connection;
    using Clock = std::chrono::steady_clock;
    bool listen();
    void stopListening();
    // Wakes the proxy's thread to look at the requests.
    void wake();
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

    // Requests to the proxy's thread, and its answer to a stop.
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_quit = false;
    bool m_stopRequested = false;
    std::optional<Clock::time_point> m_serveAt;
};

} // namespace sonarglow::test
