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
    std::unique_ptr<QNetworkReply> reply;
    if (post) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        reply.reset(manager.post(request, data));
    } else {
        reply.reset(manager.get(request));
    }

    // Qt's transfer thread runs no further ahead of this thread than the read buffer, and the body is
    // taken as it arrives, so an endless or oversized answer costs no more than the bound before it is
    // cut off and fails as a lost connection does. The buffer size reaches the transfer thread's own
    // reading only once the transfer has started, which for a POST happens on this thread's loop after
    // post() returned; set before that, it holds back only the hand-over to this thread while the
    // transfer thread reads the wire without bound. So it is set from the loop, after the queued start.
    QNetworkReply* const exchange = reply.get();
    QMetaObject::invokeMethod(exchange, [exchange] { exchange->setReadBufferSize(kReadBufferBytes); }, Qt::QueuedConnection);
    QByteArray body;
    bool tooLarge = false;
    const auto cutOff = [exchange, &tooLarge] {
        tooLarge = true;
        exchange->abort();
    };
    const auto takeArrived = [exchange, &body, &cutOff] {
        body += exchange->read(kMaxReplyBytes + 1 - body.size());
        if (body.size() > kMaxReplyBytes)
            cutOff();
    };
    QObject::connect(exchange, &QNetworkReply::metaDataChanged, exchange, [exchange, &cutOff] {
        if (exchange->header(QNetworkRequest::ContentLengthHeader).toLongLong() > kMaxReplyBytes)
            cutOff();
    });
    QObject::connect(exchange, &QNetworkReply::readyRead, exchange, takeArrived);
    QEventLoop loop;
    QObject::connect(exchange, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!enter(exchange))
        exchange->abort();
    if (!exchange->isFinished())
        loop.exec();
    leave(exchange);

    if (exchange->error() != QNetworkReply::NoError || tooLarge)
        return response;
    takeArrived();
    if (tooLarge)
        return response;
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
