/*
 * Runs one bounded GET whose outcomes all pass through a single reply pointer. The constructor
 * starts the request and the deadline; arriving data then collects in the body through
 * takeArrived(). Success, an error, excess size or the time-out each call dropReply() before
 * emitting, which silences the reply and the timer, so one outcome rules out the others.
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
    // The transfer runs no further ahead of this reader than the bound, and the body is taken as it
    // arrives: an endless or oversized answer costs no more than that before it is cut off.
    m_reply->setReadBufferSize(kMaxBytes);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        // An answer without a Content-Length reads as 0 here and passes; takeArrived() still holds
        // it to the bound.
        if (m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > kMaxBytes)
            fail(tooLarge());
    });
    connect(m_reply, &QNetworkReply::readyRead, this, &FeedFetch::takeArrived);
    connect(m_reply, &QNetworkReply::finished, this, &FeedFetch::onFinished);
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
    m_reply = nullptr;
    // Disconnected first: abort() emits finished at once.
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void FeedFetch::fail(const QString& error)
{
    dropReply();
    m_body.clear();
    emit finished({}, error);
}

void FeedFetch::onFinished()
{
    QNetworkReply* reply = m_reply;
    if (!reply)
        return;
    if (reply->error() != QNetworkReply::NoError) {
        QString error = reply->errorString();
        if (reply->error() == QNetworkReply::InsecureRedirectError)
            error = QStringLiteral("it redirected to another site");
        fail(error);
        return;
    }
    // Picks up bytes not yet read. On false, fail() has already reported, so going on would emit a
    // second time.
    if (!takeArrived())
        return;
    const QByteArray body = m_body;
    dropReply();
    emit finished(body, {});
}

bool FeedFetch::takeArrived()
{
    // Asks for one byte beyond the bound, to tell a full body from an oversized one: with 60,000
    // bytes held it reads at most 5,537, and a total of 65,537 fails.
    m_body += m_reply->read(kMaxBytes + 1 - m_body.size());
    if (m_body.size() <= kMaxBytes)
        return true;
    fail(tooLarge());
    return false;
}

QString FeedFetch::tooLarge()
{
    return QStringLiteral("the answer is larger than %1 KiB").arg(kMaxBytes / 1024);
}

} // namespace sonarglow
