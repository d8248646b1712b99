/*
 * Runs one GET and turns its outcome into a single finished signal. The constructor starts the
 * request and a deadline timer; the reply's end, its progress or the timer then leads to fail() or
 * to the success path in onFinished(). Both go through dropReply() before they emit, so whichever
 * comes first silences the others.
 */
#include "platform/services/FeedFetch.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace sonarglow {

FeedFetch::FeedFetch(QNetworkAccessManager* network, const QUrl& url, int timeoutMs, QObject* parent)
    : QObject(parent)
    , m_timeoutMs(timeoutMs)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    m_reply = network->get(request);
    connect(m_reply, &QNetworkReply::finished, this, &FeedFetch::onFinished);
    // total is -1 while the length is unknown, and then only the received count can trip the
    // limit.
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        // An endless or oversized body is cut off as soon as it shows.
        if (received > kMaxBytes || total > kMaxBytes)
            fail(QStringLiteral("the answer is larger than %1 KiB").arg(kMaxBytes / 1024));
    });
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        fail(QStringLiteral("no answer within %1 s").arg(double(m_timeoutMs) / 1000.0, 0, 'g', 3));
    });
    m_deadline.start(timeoutMs);
}

FeedFetch::~FeedFetch()
{
    dropReply();
}

void FeedFetch::dropReply()
{
    m_deadline.stop();
    if (!m_reply)
        return;
    QNetworkReply* reply = m_reply;
    // Cleared before abort(), so a further call of dropReply() or onFinished() finds nothing to
    // do.
    m_reply = nullptr;
    // Disconnected first: abort() emits finished at once.
    reply->disconnect(this);
    reply->abort();
    // Deleted later because this may run inside a signal of the reply itself.
    reply->deleteLater();
}

void FeedFetch::fail(const QString& error)
{
    dropReply();
    emit finished({}, error);
}

void FeedFetch::onFinished()
{
    QNetworkReply* reply = m_reply;
    if (!reply)
        return;
    if (reply->error() != QNetworkReply::NoError) {
        QString error = reply->errorString();
        // Qt gives this error when the same-origin policy refuses a redirect.
        if (reply->error() == QNetworkReply::InsecureRedirectError)
            error = QStringLiteral("it redirected to another site");
        fail(error);
        return;
    }
    // One byte over the limit is asked for, to tell a body of exactly 65,536 bytes, which passes,
    // from a longer one.
    const QByteArray body = reply->read(kMaxBytes + 1);
    if (body.size() > kMaxBytes) {
        fail(QStringLiteral("the answer is larger than %1 KiB").arg(kMaxBytes / 1024));
        return;
    }
    dropReply();
    emit finished(body, {});
}

} // namespace sonarglow
