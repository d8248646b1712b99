#pragma once

#include <QByteArray>
#include <QJsonValue>

namespace sonarglow {

// The outcome of one exchange with the analytics server.
struct HttpResponse {
    bool success = false; // the server took the request (no network or HTTP error)
    QJsonValue data;      // the parsed reply body on success, else null
};

// How the analytics kit reaches its server. send() runs only on the kit's own threads and blocks
// that thread until the exchange ends; halt() and resume() may be called from any thread.
class AnalyticsTransport {
public:
    virtual ~AnalyticsTransport() = default;

    // A POST of `data` as a form to the server with `path`, or a GET of the path with "?" and `data`.
    virtual HttpResponse send(bool post, const QByteArray& path, const QByteArray& data) = 0;

    // Ends every exchange in flight as a failure and fails every later one at once, until resume().
    // Used when the kit stops, so that no thread of it waits on a stalled server.
    virtual void halt() = 0;
    virtual void resume() = 0;
};

} // namespace sonarglow
