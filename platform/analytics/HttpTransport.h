#pragma once

#include "platform/analytics/AnalyticsTransport.h"

#include <QString>

#include <chrono>
#include <mutex>
#include <vector>

class QNetworkReply;
class QUrl;

namespace sonarglow {

// The analytics kit's transport over Qt Network: one fresh access manager per exchange, on the
// calling kit thread, blocking it on a private event loop until the reply has finished.
//
// It never follows a redirect to another origin (the body carries the key and the device id), takes
// only https (plain http only to a loopback host, for tests), never ignores TLS errors, gives up on a
// transfer that stalls for the time-out and on a reply body over 1 MiB; each of these is a failure.
class HttpTransport : public AnalyticsTransport {
public:
    // The kit's replies are a few hundred bytes of JSON; a settings reply with long block and allow
    // lists still fits many times over.
    static constexpr qint64 kMaxReplyBytes = 1 << 20;
    // How far Qt's transfer thread may read ahead of the sending thread.
    static constexpr qint64 kReadBufferBytes = 64 * 1024;
    static constexpr std::chrono::milliseconds kDefaultTimeout{30000};

    // `serverUrl`: scheme and host (and for tests a port), no path and no trailing slash.
    explicit HttpTransport(const QString& serverUrl, std::chrono::milliseconds timeout = kDefaultTimeout);

    HttpResponse send(bool post, const QByteArray& path, const QByteArray& data) override;
    void halt() override;
    void resume() override;

    static bool isAcceptedUrl(const QUrl& url);

private:
    // Registers a reply so that halt() can end it; false once halted.
    bool enter(QNetworkReply* reply);
    void leave(QNetworkReply* reply);

    const QString m_serverUrl;
    const std::chrono::milliseconds m_timeout;
    std::mutex m_mutex;
    bool m_halted = false;
    std::vector<QNetworkReply*> m_inFlight; // replies living on the kit threads that sent them
};

} // namespace sonarglow
