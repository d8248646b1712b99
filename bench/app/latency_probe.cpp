// Time from a tone's onset in the sink to the first change it causes on the screen.
// A record stream on the sink's monitor stamps every fragment when it arrives; the onset is the first
// non-zero sample, dated back from the fragment's arrival by the samples that follow it. Meanwhile the
// screen area of the strip is grabbed every half millisecond, and the first difference from the picture
// before the tone is the change.
//
//   latency_probe --sink ci_sink --tone tone.wav --area x,y,w,h
//
// It waits until the picture has been still for 300 ms, starts `paplay` with the tone, and prints
// "latency <ms>" (or "latency none" when nothing changed within 3 s). Needs the display and the server.
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstdio>
#include <ctime>

namespace {

constexpr double kRate = 48000;

double nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The monitor: the onset time in milliseconds once a non-zero sample has arrived, else 0.
struct Monitor {
    pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    std::atomic<double> onsetMs{0};
    std::atomic<bool> armed{false};

    static void onRead(pa_stream* s, size_t, void* self)
    {
        auto* monitor = static_cast<Monitor*>(self);
        const double arrival = nowMs();
        const void* data = nullptr;
        size_t bytes = 0;
        while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &data, &bytes) == 0 && bytes > 0) {
            if (data && monitor->armed && monitor->onsetMs == 0) {
                const auto* samples = static_cast<const float*>(data);
                const size_t count = bytes / sizeof(float);
                for (size_t i = 0; i < count; ++i) {
                    if (samples[i] != 0.0f) {
                        const double framesAfter = double(count - i) / 2.0;
                        monitor->onsetMs = arrival - framesAfter / kRate * 1e3;
                        break;
                    }
                }
            }
            pa_stream_drop(s);
        }
    }

    bool open(const QByteArray& sink)
    {
        pa_threaded_mainloop_start(loop);
        pa_threaded_mainloop_lock(loop);
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), "latency probe");
        pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr);
        while (pa_context_get_state(context) != PA_CONTEXT_READY) {
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
                pa_threaded_mainloop_unlock(loop);
                return false;
            }
            pa_threaded_mainloop_unlock(loop);
            QThread::msleep(5);
            pa_threaded_mainloop_lock(loop);
        }
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, quint32(kRate), 2};
        stream = pa_stream_new(context, "latency probe", &spec, nullptr);
        pa_stream_set_read_callback(stream, &Monitor::onRead, this);
        // A long fragment, so this stream never makes the sink run in shorter blocks than the program's.
        pa_buffer_attr attr{quint32(-1), quint32(-1), quint32(-1), quint32(-1), quint32(kRate * 0.2) * 8};
        const QByteArray source = sink + ".monitor";
        pa_stream_connect_record(stream, source.constData(), &attr, PA_STREAM_ADJUST_LATENCY);
        pa_threaded_mainloop_unlock(loop);
        return true;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{"sink", "sink name", "name", "ci_sink"},
                       {"tone", "tone file to play", "file"},
                       {"area", "screen area x,y,w,h", "area"}});
    parser.process(application);

    Monitor monitor;
    if (!monitor.open(parser.value("sink").toUtf8())) {
        std::fprintf(stderr, "latency_probe: no audio server\n");
        return 2;
    }

    QScreen* screen = QGuiApplication::primaryScreen();
    const QStringList parts = parser.value("area").split(',');
    if (parts.size() != 4) {
        std::fprintf(stderr, "latency_probe: --area x,y,w,h\n");
        return 2;
    }
    const QRect area(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
    auto sample = [&] {
        const QImage image = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
        return QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    };

    // Still for 300 ms (at most 20 s of waiting).
    QByteArray before = sample();
    QElapsedTimer waited;
    waited.start();
    double stillSince = nowMs();
    while (nowMs() - stillSince < 300 && waited.elapsed() < 20000) {
        QThread::msleep(2);
        const QByteArray now = sample();
        if (now != before) {
            before = now;
            stillSince = nowMs();
        }
    }

    monitor.armed = true;
    QProcess player;
    player.start("paplay", {"-d", parser.value("sink"), parser.value("tone")});
    double changeMs = 0;
    const double start = nowMs();
    while (nowMs() - start < 3000) {
        if (sample() != before) {
            changeMs = nowMs();
            break;
        }
        QThread::usleep(500);
    }
    // The onset may be stamped a fragment after the change was seen.
    while (monitor.onsetMs == 0 && nowMs() - start < 4000)
        QThread::msleep(2);
    player.waitForFinished(5000);
    const double onset = monitor.onsetMs;
    if (changeMs == 0 || onset == 0)
        std::printf("latency none\n");
    else
        std::printf("latency %.1f\n", changeMs - onset);
    return 0;
}
