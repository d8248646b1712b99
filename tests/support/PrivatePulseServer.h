#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace sonarglow::test {

// A PulseAudio server of a test's own, started as the harness starts its server (a null sink, the silent
// default microphone "ci_mic" and the native protocol on a private socket), that the test may kill and
// start again on the same socket.
// A keeper recorder on the sink's monitor keeps the null sink in short blocks, so audio arrives within
// milliseconds of a start rather than after the sink's first two-second block.
// With SONARGLOW_TEST_SOUND_SERVER=pipewire (the benchmarks' choice; tests use PulseAudio) it is
// PipeWire instead: pipewire, pipewire-pulse and wireplumber on a session bus of their own, killed and
// started together, with the same null sink and microphone made through the pulse server.
class PrivatePulseServer {
public:
    explicit PrivatePulseServer(const QString& sinkName = QStringLiteral("ci_sink"), int rate = 48000);
    ~PrivatePulseServer();
    PrivatePulseServer(const PrivatePulseServer&) = delete;
    PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

    // Starts the server and its keeper; false (with the reason in problem()) when either did not come up.
    bool start();
    // Starts the server after a delay without waiting for it, so the test may block its main thread
    // meanwhile, as a capture that waits for the server to return does; ready() then waits for the
    // server and starts the keeper.
    bool launchAfter(int delayMs);
    bool ready();
    // Sends the signal to the server, waits for its end and removes its socket and pid file, as a crash
    // or a stop of the user's server leaves things.
    void kill(int signalNumber);
    bool isRunning() const;
    QString problem() const { return m_problem; }

    QString socketPath() const;
    // "unix:" and the socket path, as PULSE_SERVER takes it.
    QString address() const;
    QString sinkName() const { return m_sinkName; }
    // The calling process's environment, pointed at this server.
    QProcessEnvironment clientEnvironment() const;
    // Loads another null sink at that rate, with a keeper of its own; its module index, or -1.
    int addSink(const QString& name, int rate);
    // Runs pactl against this server; true when it succeeded, with what it printed in output.
    bool pactl(const QStringList& arguments, QString* output = nullptr) const;
    // A player of the file on the sink, started; null when it did not start.
    std::unique_ptr<QProcess> play(const QString& file, const QString& sink) const;

    // A stereo 16-bit sine file at the sink's rate, written with sox into the server's folder; its path,
    // or an empty string when it could not be written.
    QString tone(int frequency, double seconds, double amplitude = 0.5) const;

private:
    bool isPipeWire() const { return m_pipeWire; }
    bool waitUntilAnswering();
    // PipeWire starts without the null sink and microphone: made through its pulse server.
    bool makeDevices();
    bool startKeeper(const QString& sink);
    // The server's record streams, or -1 when it does not answer.
    int recordStreams() const;

    QString m_sinkName;
    int m_rate;
    QTemporaryDir m_dir;
    QProcess m_server;
    std::vector<std::unique_ptr<QProcess>> m_keepers;
    QString m_problem;
    bool m_pipeWire = false;
};

} // namespace sonarglow::test
