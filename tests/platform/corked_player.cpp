// A client that plays nothing: one playback stream that starts corked and stays so, until the process
// is ended. Prints "ready" once the stream is on the server.
#include <pulse/pulseaudio.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// The loop's own thread calls this with the lock held; the signal wakes main() from its wait to
// read the state again. The 0 means nobody waits for main() to accept.
void signalLoop(pa_context*, void* loop)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

void signalLoopOnStream(pa_stream*, void* loop)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

} // namespace

int main()
{
    pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
    if (!loop || pa_threaded_mainloop_start(loop) < 0)
        return 1;
    pa_threaded_mainloop_lock(loop);
    pa_context* context = pa_context_new(pa_threaded_mainloop_get_api(loop), "corked player");
    pa_context_set_state_callback(context, &signalLoop, loop);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return 1;
    // The lock is held from before the connect, and the wait gives it up only while asleep, so no
    // state change falls between this check and the wait.
    while (pa_context_get_state(context) != PA_CONTEXT_READY) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
            return 1;
        pa_threaded_mainloop_wait(loop);
    }
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
    pa_stream* stream = pa_stream_new(context, "corked", &spec, nullptr);
    pa_stream_set_state_callback(stream, &signalLoopOnStream, loop);
    if (!stream || pa_stream_connect_playback(stream, nullptr, nullptr, PA_STREAM_START_CORKED, nullptr, nullptr) < 0)
        return 1;
    while (pa_stream_get_state(stream) != PA_STREAM_READY) {
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
            return 1;
        pa_threaded_mainloop_wait(loop);
    }
    // The loop's thread needs the lock to keep serving the connection, so it is released before
    // main() sleeps for good.
    pa_threaded_mainloop_unlock(loop);
    std::printf("ready\n");
    std::fflush(stdout);
    // pause() returns after a handled signal, hence the loop.
    for (;;)
        pause();
}
