/*
 * Performs one blocking HTTP exchange per call and reduces its outcome to a success flag and a
 * JSON value. send() checks the URL, starts the request, registers the reply and runs a local
 * event loop until it finishes, then unregisters the reply before reading it. halt() may come from
 * another thread: it sets a flag that stops later exchanges and posts an abort to each registered
 * reply. The mutex guards the flag and the list, and is not held while the loop runs.
 */
#include "platform/analytics/HttpTransport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace sonarglow {

namespace {

// A body that parses as JSON gives its object or array; anything else an empty object.
QJsonValue parsedBody(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject())
        return document.object();
    if (document.isArray())
        return document.array();
    return QJsonObject();
}

} // namespace

HttpTransport::HttpTransport(const QString& serverUrl, std::chrono::milliseconds timeout)
    : m_serverUrl(serverUrl)
    , m_timeout(timeout)
{
}

bool HttpTransport::isAcceptedUrl(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    const QString host = url.host();
    return url.scheme() == QLatin1String("http")
        && (host == QLatin1String("localhost") || QHostAddress(host).isLoopback());
}

HttpResponse HttpTransport::send(bool post, const QByteArray& path, const QByteArray& data)
{
    HttpResponse response;
    if (!QCoreApplication::instance()) // shutting down
        return response;

    QString text = m_serverUrl + QString::fromUtf8(path);
    if (!post)
        text += QLatin1Char('?') + QString::fromUtf8(data);
    const QUrl url(text, QUrl::TolerantMode);
    if (!isAcceptedUrl(url))
        return response;

    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setTransferTimeout(int(m_timeout.count()));
    // Declared after the manager, so it is destroyed first. The manager is the reply's parent and
    // would otherwise delete it before this pointer did.
    std::unique_ptr<QNetworkReply> reply;
    if (post) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        reply.reset(manager.post(request, data));
    } else {
        reply.reset(manager.get(request));
    }

    bool tooLarge = false;
    QNetworkReply* const exchange = reply.get();
    QObject::connect(exchange, &QNetworkReply::downloadProgress, exchange, [exchange, &tooLarge](qint64 received, qint64 total) {
        // The total is -1 while the length is unknown, so it only trips the limit when the server
        // announced a size; otherwise the bytes received do.
        if (received > kMaxReplyBytes || total > kMaxReplyBytes) {
            tooLarge = true;
            exchange->abort();
        }
    });
    QEventLoop loop;
    QObject::connect(exchange, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!enter(exchange))
        exchange->abort();
    // abort() finishes the reply at once, before the loop runs, and a quit() sent then is lost.
    // Entering the loop after that would wait for a signal that has already passed.
    if (!exchange->isFinished())
        loop.exec();
    // Must come before the reply is destroyed, or halt() could reach a dangling pointer.
    leave(exchange);

    if (exchange->error() != QNetworkReply::NoError || tooLarge)
        return response;
    const QByteArray body = exchange->readAll();
    if (body.size() > kMaxReplyBytes)
        return response;
    // A body that is not JSON still counts as success, with an empty object as its data.
    response.success = true;
    response.data = parsedBody(body);
    return response;
}

bool HttpTransport::enter(QNetworkReply* reply)
{
    // The flag test and the registration share one lock, so a concurrent halt() either finds the
    // reply in the list or is noticed here.
    const std::lock_guard lock(m_mutex);
    if (m_halted)
        return false;
    m_inFlight.push_back(reply);
    return true;
}

void HttpTransport::leave(QNetworkReply* reply)
{
    const std::lock_guard lock(m_mutex);
    m_inFlight.erase(std::remove(m_inFlight.begin(), m_inFlight.end(), reply), m_inFlight.end());
}

void HttpTransport::halt()
{
    // Held while the aborts are posted: leave() waits for it, so no listed reply can be destroyed
    // meanwhile.
    const std::lock_guard lock(m_mutex);
    m_halted = true;
    // A reply belongs to the kit thread that made it, so it is aborted there, from that thread's event
    // loop. A reply destroyed before the call runs takes the call with it.
    for (QNetworkReply* reply : m_inFlight)
        QMetaObject::invokeMethod(reply, [reply] { reply->abort(); }, Qt::QueuedConnection);
}

void HttpTransport::resume()
{
    const std::lock_guard lock(m_mutex);
    m_halted = false;
}

} // namespace sonarglow
